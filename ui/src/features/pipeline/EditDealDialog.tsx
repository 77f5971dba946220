import { useEffect, useState } from 'react';
import { Input } from '@/components/ui';
import { useUpdateDeal } from '@/hooks/commands';
import type { Deal } from '@/lib/types';
import { numberText, parseAmount, type NumberText } from './fields';
import { AmountAndCloseDate, ChoiceSelect, Field, FormDialog } from './formParts';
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
    <FormDialog
      title="Edit Deal"
      open={open}
      onOpenChange={onOpenChange}
      onSubmit={save}
      error={update.error}
      submitLabel="Save Changes"
      disabled={update.isPending || !amount.ok}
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
    </FormDialog>
  );
}
