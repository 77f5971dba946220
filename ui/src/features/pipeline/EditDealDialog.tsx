import { useState } from 'react';
import { Input, Textarea } from '@/components/ui';
import { useUpdateDeal } from '@/hooks/commands';
import type { Deal } from '@/lib/types';
import { NumberInput, numberText, parseAmount, parseProbability, type NumberText } from './fields';
import { ChoiceSelect, Field, FormDialog, NONE, useOpenedWith } from '@/components/form';
import { AmountAndCloseDate } from './formParts';
import { BASIC_DEAL_STAGES, deal_input_from, LEAD_SOURCES, LEAD_STAGES, OPEN_OPPORTUNITY_STAGES, type Choice } from './stages';

// Leads, opportunities and deals are rows of one table: one dialog edits them,
// each showing the fields its screens use. A field not shown goes back as stored.

interface EditFields {
  title: string;
  idPrefix: string;
  stages: readonly Choice[];
  source: boolean;
  /** The amount and close date. */
  money: boolean;
  probability: boolean;
  description: boolean;
}

const LEAD: EditFields = {
  title: 'Edit Lead', idPrefix: 'edit-lead', stages: LEAD_STAGES,
  source: true, money: false, probability: false, description: true,
};
const OPPORTUNITY: EditFields = {
  title: 'Edit Opportunity', idPrefix: 'edit-opp', stages: OPEN_OPPORTUNITY_STAGES,
  source: false, money: true, probability: true, description: true,
};
const DEAL: EditFields = {
  title: 'Edit Deal', idPrefix: 'edit-deal', stages: BASIC_DEAL_STAGES,
  source: false, money: true, probability: false, description: false,
};

interface EditForm {
  name: string;
  stage: string;
  source: string;
  amount: NumberText;
  closeDate: string;
  probability: NumberText;
  description: string;
}

function formOf(deal: Deal): EditForm {
  return {
    name: deal.name,
    stage: deal.stage,
    source: deal.source ?? NONE,
    amount: numberText(deal.amount),
    closeDate: deal.close_date ?? '',
    probability: numberText(deal.probability),
    description: deal.description ?? '',
  };
}

interface EditDialogProps {
  deal: Deal;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

type RowDialogProps = EditDialogProps & { fields: EditFields };

// Each opening starts afresh from the record as stored: the form is made anew, so it is what the
// record held when the dialog opened, and only typing since then counts as unsaved.
function EditDealRowDialog(props: RowDialogProps) {
  const [openings, setOpenings] = useState(0);
  const [wasOpen, setWasOpen] = useState(props.open);
  if (props.open !== wasOpen) {
    setWasOpen(props.open);
    if (props.open) setOpenings((n) => n + 1);
  }
  return <EditDealRowForm key={openings} {...props} />;
}

function EditDealRowForm({ fields, deal, open, onOpenChange }: RowDialogProps) {
  const update = useUpdateDeal();
  const [form, setForm] = useState<EditForm>(() => formOf(deal));
  const { unsaved } = useOpenedWith(open, form);
  const set = (patch: Partial<EditForm>) => setForm((f) => ({ ...f, ...patch }));
  const id = (name: string) => `${fields.idPrefix}-${name}`;

  const amount = parseAmount(form.amount);
  const probability = parseProbability(form.probability);
  const valid = (!fields.money || amount.ok) && (!fields.probability || probability.ok);

  const save = () => {
    if (!valid) return;
    const changes: Parameters<typeof deal_input_from>[1] = { name: form.name, stage: form.stage };
    if (fields.source) changes.source = form.source === NONE ? null : form.source;
    if (fields.money && amount.ok) {
      changes.amount = amount.value;
      changes.close_date = form.closeDate || null;
    }
    if (fields.probability && probability.ok) changes.probability = probability.value;
    if (fields.description) changes.description = form.description === '' ? null : form.description;
    update.mutate({ id: deal.id, data: deal_input_from(deal, changes) }, { onSuccess: () => onOpenChange(false) });
  };

  return (
    <FormDialog
      title={fields.title}
      open={open}
      onOpenChange={onOpenChange}
      unsaved={unsaved}
      onSubmit={save}
      error={update.error}
      submitLabel="Save Changes"
      disabled={update.isPending || !valid}
    >
      <Field id={id('name')} label="Name">
        <Input id={id('name')} value={form.name} onChange={(e) => set({ name: e.target.value })} />
      </Field>
      <Field id={id('stage')} label="Stage">
        <ChoiceSelect id={id('stage')} choices={fields.stages} value={form.stage} onValueChange={(stage) => set({ stage })} />
      </Field>
      {fields.source && (
        <Field id={id('source')} label="Source">
          <ChoiceSelect
            id={id('source')}
            choices={LEAD_SOURCES}
            value={form.source}
            onValueChange={(source) => set({ source })}
            withNone
          />
        </Field>
      )}
      {fields.money && (
        <AmountAndCloseDate
          idPrefix={fields.idPrefix}
          amount={form.amount}
          onAmountChange={(value) => set({ amount: value })}
          amountValid={amount.ok}
          closeDate={form.closeDate}
          onCloseDateChange={(closeDate) => set({ closeDate })}
        />
      )}
      {fields.probability && (
        <Field id={id('probability')} label="Probability (%)">
          <NumberInput
            id={id('probability')}
            min={0}
            max={100}
            step={1}
            value={form.probability}
            onValueChange={(value) => set({ probability: value })}
            invalid={!probability.ok}
            hint="A whole number from 0 to 100."
          />
        </Field>
      )}
      {fields.description && (
        <Field id={id('description')} label="Description">
          <Textarea
            id={id('description')}
            rows={3}
            value={form.description}
            onChange={(e) => set({ description: e.target.value })}
          />
        </Field>
      )}
    </FormDialog>
  );
}

export function EditLeadDialog({ lead, ...rest }: Omit<EditDialogProps, 'deal'> & { lead: Deal }) {
  return <EditDealRowDialog fields={LEAD} deal={lead} {...rest} />;
}

export function EditOpportunityDialog(props: EditDialogProps) {
  return <EditDealRowDialog fields={OPPORTUNITY} {...props} />;
}

export function EditDealDialog(props: EditDialogProps) {
  return <EditDealRowDialog fields={DEAL} {...props} />;
}
