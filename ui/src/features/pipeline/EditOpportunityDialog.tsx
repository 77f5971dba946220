import { useEffect, useState } from 'react';
import { Input, Textarea } from '@/components/ui';
import { useUpdateDeal } from '@/hooks/commands';
import type { Deal } from '@/lib/types';
import { NumberInput, numberText, parseAmount, parseProbability, type NumberText } from './fields';
import { AmountAndCloseDate, ChoiceSelect, Field, FormDialog } from './formParts';
import { deal_input_from, OPEN_OPPORTUNITY_STAGES } from './stages';

export function EditOpportunityDialog({
  deal,
  open,
  onOpenChange,
}: {
  deal: Deal;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const update = useUpdateDeal();
  const [name, setName] = useState('');
  const [stage, setStage] = useState('');
  const [amountText, setAmountText] = useState<NumberText>(numberText(null));
  const [closeDate, setCloseDate] = useState('');
  const [description, setDescription] = useState('');
  const [probabilityText, setProbabilityText] = useState<NumberText>(numberText(null));

  useEffect(() => {
    // Each opening starts afresh from the opportunity as stored.
    if (!open) return;
    setName(deal.name);
    setStage(deal.stage);
    setAmountText(numberText(deal.amount));
    setCloseDate(deal.close_date ?? '');
    setDescription(deal.description ?? '');
    setProbabilityText(numberText(deal.probability));
    update.reset();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const amount = parseAmount(amountText);
  const probability = parseProbability(probabilityText);

  const save = () => {
    if (!amount.ok || !probability.ok) return;
    const data = deal_input_from(deal, {
      name,
      stage,
      amount: amount.value,
      close_date: closeDate || null,
      probability: probability.value,
      description: description === '' ? null : description,
    });
    update.mutate({ id: deal.id, data }, { onSuccess: () => onOpenChange(false) });
  };

  return (
    <FormDialog
      title="Edit Opportunity"
      open={open}
      onOpenChange={onOpenChange}
      onSubmit={save}
      error={update.error}
      submitLabel="Save Changes"
      disabled={update.isPending || !amount.ok || !probability.ok}
    >
      <Field id="edit-opp-name" label="Name">
        <Input id="edit-opp-name" value={name} onChange={(e) => setName(e.target.value)} />
      </Field>
      <Field id="edit-opp-stage" label="Stage">
        <ChoiceSelect id="edit-opp-stage" choices={OPEN_OPPORTUNITY_STAGES} value={stage} onValueChange={setStage} />
      </Field>
      <AmountAndCloseDate
        idPrefix="edit-opp"
        amount={amountText}
        onAmountChange={setAmountText}
        amountValid={amount.ok}
        closeDate={closeDate}
        onCloseDateChange={setCloseDate}
      />
      <Field id="edit-opp-probability" label="Probability (%)">
        <NumberInput
          id="edit-opp-probability"
          min={0}
          max={100}
          step={1}
          value={probabilityText}
          onValueChange={setProbabilityText}
          invalid={!probability.ok}
          hint="A whole number from 0 to 100."
        />
      </Field>
      <Field id="edit-opp-description" label="Description">
        <Textarea id="edit-opp-description" rows={3} value={description} onChange={(e) => setDescription(e.target.value)} />
      </Field>
    </FormDialog>
  );
}
