import { useEffect, useState } from 'react';
import { Button, Dialog, DialogContent, DialogHeader, DialogTitle, Label, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/components/ui';
import { useCloseDealLost } from '@/hooks/commands';
import { FormError } from './fields';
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
        <div className="flex flex-col gap-2">
          <Label htmlFor="loss-reason">Loss Reason</Label>
          <Select value={reason} onValueChange={setReason}>
            <SelectTrigger id="loss-reason" className="w-full">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {LOSS_REASONS.map((r) => (
                <SelectItem key={r.value} value={r.value}>
                  {r.label}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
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
