import { useEffect, useState } from 'react';
import { Button, Dialog, DialogContent, DialogHeader, DialogTitle } from '@/components/ui';
import { useCloseDealLost } from '@/hooks/commands';
import { FormError } from './fields';
import { ChoiceSelect, Field } from './formParts';
import { LOSS_REASONS } from './stages';

/** Closing an opportunity as lost with a reason. `dealId` null keeps it closed. */
export function CloseLostDialog({ dealId, onClose }: { dealId: string | null; onClose: () => void }) {
  const closeLost = useCloseDealLost();
  const [reason, setReason] = useState('no_budget');

  useEffect(() => {
    // Every opening starts from the first reason and no old error.
    if (dealId !== null) {
      setReason('no_budget');
      closeLost.reset();
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [dealId]);

  const confirm = () => {
    if (dealId === null) return;
    closeLost.mutate({ id: dealId, lossReason: reason }, { onSuccess: onClose });
  };

  return (
    <Dialog open={dealId !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="sm:max-w-sm">
        <DialogHeader>
          <DialogTitle>Close as Lost</DialogTitle>
        </DialogHeader>
        <Field id="loss-reason" label="Loss Reason">
          <ChoiceSelect id="loss-reason" choices={LOSS_REASONS} value={reason} onValueChange={setReason} />
        </Field>
        <FormError error={closeLost.error} />
        <div className="flex justify-end gap-2">
          <Button variant="outline" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="destructive" disabled={closeLost.isPending} onClick={confirm}>
            Confirm Lost
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
