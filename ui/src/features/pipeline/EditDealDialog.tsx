import { useEffect, useState } from 'react';
import {
  Button,
  Dialog,
  DialogContent,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui';
import { useUpdateDeal } from '@/hooks/commands';
import type { Deal } from '@/lib/types';
import { FormError, NumberInput, numberText, parseAmount, type NumberText } from './fields';
import { BASIC_DEAL_STAGES, deal_input_from } from './stages';

export function EditDealDialog({ deal, open, onOpenChange }: { deal: Deal; open: boolean; onOpenChange: (open: boolean) => void }) {
  const update = useUpdateDeal();
  const [name, setName] = useState('');
  const [stage, setStage] = useState('');
  const [amountText, setAmountText] = useState<NumberText>(numberText(null));
  const [closeDate, setCloseDate] = useState('');

  useEffect(() => {
    // Each opening starts afresh from the deal as stored.
    if (!open) return;
    setName(deal.name);
    setStage(deal.stage);
    setAmountText(numberText(deal.amount));
    setCloseDate(deal.close_date ?? '');
    update.reset();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const amount = parseAmount(amountText);

  const save = () => {
    if (!amount.ok) return;
    const data = deal_input_from(deal, { name, stage, amount: amount.value, close_date: closeDate || null });
    update.mutate({ id: deal.id, data }, { onSuccess: () => onOpenChange(false) });
  };

  const known = BASIC_DEAL_STAGES.some((s) => s.value === stage);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>Edit Deal</DialogTitle>
        </DialogHeader>
        <form
          className="flex flex-col gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            save();
          }}
        >
          <div className="flex flex-col gap-2">
            <Label htmlFor="edit-deal-name">Name</Label>
            <Input id="edit-deal-name" value={name} onChange={(e) => setName(e.target.value)} />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="edit-deal-stage">Stage</Label>
            {/* A stored stage outside the six shows an empty select and is kept unless picked. */}
            <Select value={known ? stage : ''} onValueChange={setStage}>
              <SelectTrigger id="edit-deal-stage" className="w-full">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {BASIC_DEAL_STAGES.map((s) => (
                  <SelectItem key={s.value} value={s.value}>
                    {s.label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          <div className="grid grid-cols-2 gap-3">
            <div className="flex flex-col gap-2">
              <Label htmlFor="edit-deal-amount">Amount</Label>
              <NumberInput
                id="edit-deal-amount"
                step="any"
                value={amountText}
                onValueChange={setAmountText}
                invalid={!amount.ok}
                hint="Enter a number, or leave it empty."
              />
            </div>
            <div className="flex flex-col gap-2">
              <Label htmlFor="edit-deal-close">Close Date</Label>
              <Input id="edit-deal-close" type="date" value={closeDate} onChange={(e) => setCloseDate(e.target.value)} />
            </div>
          </div>
          <FormError error={update.error} />
          <Button type="submit" className="w-full" disabled={update.isPending || !amount.ok}>
            Save Changes
          </Button>
        </form>
      </DialogContent>
    </Dialog>
  );
}
