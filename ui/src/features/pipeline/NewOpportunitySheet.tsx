import { useState } from 'react';
import { Input } from '@/components/ui';
import { useCreateDeal } from '@/hooks/commands';
import { emptyNumber, NumberInput, parseAmount, type NumberText } from './fields';
import { Field, FormSheet, NONE, useOpenedWith } from '@/components/form';
import { CompanySelect, ContactSelect } from './formParts';

interface OpportunityForm {
  name: string;
  amount: NumberText;
  companyId: string;
  contactId: string;
  closeDate: string;
}

const DEFAULTS: OpportunityForm = { name: '', amount: emptyNumber, companyId: NONE, contactId: NONE, closeDate: '' };

/**
 * The New Opportunity panel; it keeps its inputs while closed, until one is created. Closing it
 * with unsaved typing asks first; discarded, the typing is gone.
 */
export function NewOpportunitySheet({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const [form, setForm] = useState<OpportunityForm>(DEFAULTS);
  const create = useCreateDeal();
  const set = <K extends keyof OpportunityForm>(key: K, value: OpportunityForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const amount = parseAmount(form.amount);
  const typed = useOpenedWith(open, form);

  const submit = () => {
    if (form.name === '' || !amount.ok || create.isPending) return;
    create.mutate(
      {
        name: form.name,
        stage: 'opportunity_open',
        pipeline_type: 'opportunity',
        amount: amount.value,
        company_id: form.companyId === NONE ? null : form.companyId,
        contact_id: form.contactId === NONE ? null : form.contactId,
        close_date: form.closeDate || null,
      },
      {
        onSuccess: () => {
          setForm(DEFAULTS);
          onOpenChange(false);
        },
      },
    );
  };

  return (
    <FormSheet
      title="New Opportunity"
      open={open}
      onOpenChange={onOpenChange}
      unsaved={typed.unsaved}
      onDiscard={() => { setForm(typed.openedWith); create.reset(); }}
      onSubmit={submit}
      error={create.error}
      submitLabel={create.isPending ? 'Creating...' : 'Create Opportunity'}
      disabled={create.isPending || form.name === '' || !amount.ok}
    >
      <Field id="opp-name" label="Name *">
        <Input id="opp-name" placeholder="Opportunity name" value={form.name} onChange={(e) => set('name', e.target.value)} />
      </Field>
      <Field id="opp-amount" label="Amount">
        <NumberInput
          id="opp-amount"
          placeholder="0"
          step="any"
          value={form.amount}
          onValueChange={(v) => set('amount', v)}
          invalid={!amount.ok}
          hint="Enter a number, or leave the field empty."
        />
      </Field>
      <Field id="opp-company" label="Company">
        <CompanySelect id="opp-company" value={form.companyId} onValueChange={(v) => set('companyId', v)} />
      </Field>
      <Field id="opp-contact" label="Contact">
        <ContactSelect id="opp-contact" value={form.contactId} onValueChange={(v) => set('contactId', v)} />
      </Field>
      <Field id="opp-close" label="Close Date">
        <Input id="opp-close" type="date" value={form.closeDate} onChange={(e) => set('closeDate', e.target.value)} />
      </Field>
    </FormSheet>
  );
}
