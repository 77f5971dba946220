import { useState } from 'react';
import { Input } from '@/components/ui';
import { useCreateDeal } from '@/hooks/commands';
import type { DealInput } from '@/lib/types';
import { emptyNumber, NumberInput, parseAmount, type NumberText } from './fields';
import { ChoiceSelect, Field, FormDialog, NONE, useOpenedWith } from '@/components/form';
import { CompanySelect, ContactSelect } from './formParts';
import { BASIC_DEAL_STAGES } from './stages';

interface DealForm {
  name: string;
  stage: string;
  // The other fields are sent only once the user has touched them.
  amount?: NumberText;
  company_id?: string;
  contact_id?: string;
  close_date?: string;
}

const START: DealForm = { name: '', stage: 'lead' };

/**
 * The New Deal dialog; it keeps its inputs while closed, until a deal is created. Closing it with
 * unsaved typing asks first; discarded, the typing is gone.
 */
export function NewDealDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const [form, setForm] = useState<DealForm>(START);
  const create = useCreateDeal();
  const set = <K extends keyof DealForm>(key: K, value: DealForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const amount = parseAmount(form.amount ?? emptyNumber);
  const typed = useOpenedWith(open, form);

  const submit = () => {
    if (form.name === '' || !amount.ok || create.isPending) return;
    const data: DealInput = { name: form.name, stage: form.stage };
    if (form.amount !== undefined) data.amount = amount.value;
    if (form.company_id !== undefined) data.company_id = form.company_id === NONE ? null : form.company_id;
    if (form.contact_id !== undefined) data.contact_id = form.contact_id === NONE ? null : form.contact_id;
    if (form.close_date !== undefined) data.close_date = form.close_date || null;
    create.mutate(data, {
      onSuccess: () => {
        setForm(START);
        onOpenChange(false);
      },
    });
  };

  return (
    <FormDialog
      title="New Deal"
      open={open}
      onOpenChange={onOpenChange}
      unsaved={typed.unsaved}
      onDiscard={() => { setForm(typed.openedWith); create.reset(); }}
      onSubmit={submit}
      error={create.error}
      submitLabel="Create Deal"
      disabled={create.isPending || form.name === '' || !amount.ok}
    >
      <Field id="deal-name" label="Name *">
        <Input id="deal-name" value={form.name} onChange={(e) => set('name', e.target.value)} />
      </Field>
      <div className="grid grid-cols-2 gap-3">
        <Field id="deal-stage" label="Stage">
          <ChoiceSelect id="deal-stage" choices={BASIC_DEAL_STAGES} value={form.stage} onValueChange={(v) => set('stage', v)} />
        </Field>
        <Field id="deal-amount" label="Amount">
          <NumberInput
            id="deal-amount"
            step="any"
            value={form.amount ?? emptyNumber}
            onValueChange={(v) => set('amount', v)}
            invalid={!amount.ok}
            hint="Enter a number, or leave it empty."
          />
        </Field>
      </div>
      <Field id="deal-company" label="Company">
        <CompanySelect id="deal-company" value={form.company_id ?? ''} onValueChange={(v) => set('company_id', v)} />
      </Field>
      <Field id="deal-contact" label="Contact">
        <ContactSelect id="deal-contact" value={form.contact_id ?? ''} onValueChange={(v) => set('contact_id', v)} />
      </Field>
      <Field id="deal-close" label="Close Date">
        <Input id="deal-close" type="date" value={form.close_date ?? ''} onChange={(e) => set('close_date', e.target.value)} />
      </Field>
    </FormDialog>
  );
}
