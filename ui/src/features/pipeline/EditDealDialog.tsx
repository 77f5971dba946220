import { useEffect, useState } from 'react';
import { Button, Dialog, DialogContent, DialogHeader, DialogTitle, Input } from '@/components/ui';
import { useUpdateDeal } from '@/hooks/commands';
import type { Deal } from '@/lib/types';
import { FormError, numberText, parseAmount, type NumberText } from './fields';
import { AmountAndCloseDate, ChoiceSelect, Field } from './formParts';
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
          <Field id="edit-deal-name" label="Name">
            <Input id="edit-deal-name" value={name} onChange={(e) => setName(e.target.value)} />
          </Field>
          <Field id="edit-deal-stage" label="Stage">
            <ChoiceSelect id="edit-deal-stage" choices={BASIC_DEAL_STAGES} value={stage} onValueChange={setStage} />
          </Field>
          <AmountAndCloseDate
            idPrefix="edit-deal"
            amount={amountText}
            onAmountChange={setAmountText}
            amountValid={amount.ok}
            closeDate={closeDate}
            onCloseDateChange={setCloseDate}
          />
          <FormError error={update.error} />
          <Button type="submit" className="w-full" disabled={update.isPending || !amount.ok}>
            Save Changes
          </Button>
        </form>
      </DialogContent>
    </Dialog>
  );
}
