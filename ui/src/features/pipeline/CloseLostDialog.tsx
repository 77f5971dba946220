import { useEffect, useState } from 'react';
import { ChoiceSelect, Field, FormDialog } from '@/components/form';
import { useCloseDealLost } from '@/hooks/commands';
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
    <FormDialog
      title="Close as Lost"
      open={dealId !== null}
      onOpenChange={(open) => !open && onClose()}
      className="sm:max-w-sm"
      onSubmit={confirm}
      error={closeLost.error}
      submitLabel="Confirm Lost"
      submitVariant="destructive"
      cancelLabel="Cancel"
      disabled={closeLost.isPending}
    >
      <Field id="loss-reason" label="Loss Reason">
        <ChoiceSelect id="loss-reason" choices={LOSS_REASONS} value={reason} onValueChange={setReason} />
      </Field>
    </FormDialog>
  );
}
