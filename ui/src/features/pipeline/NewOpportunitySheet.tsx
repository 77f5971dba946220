import { useState } from 'react';
import {
  Button,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Sheet,
  SheetContent,
  SheetHeader,
  SheetTitle,
} from '@/components/ui';
import { useCompanies, useContacts, useCreateDeal } from '@/hooks/commands';
import { emptyNumber, FormError, NumberInput, parseAmount, type NumberText } from './fields';

const NONE = 'none';

interface OpportunityForm {
  name: string;
  amount: NumberText;
  companyId: string;
  contactId: string;
  closeDate: string;
}

const DEFAULTS: OpportunityForm = { name: '', amount: emptyNumber, companyId: NONE, contactId: NONE, closeDate: '' };

/** The New Opportunity panel; it keeps its inputs while closed, until one is created. */
export function NewOpportunitySheet({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const [form, setForm] = useState<OpportunityForm>(DEFAULTS);
  const companies = useCompanies();
  const contacts = useContacts();
  const create = useCreateDeal();
  const set = <K extends keyof OpportunityForm>(key: K, value: OpportunityForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const amount = parseAmount(form.amount);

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
    <Sheet open={open} onOpenChange={onOpenChange}>
      <SheetContent aria-describedby={undefined}>
        <SheetHeader>
          <SheetTitle>New Opportunity</SheetTitle>
        </SheetHeader>
        <form
          className="flex flex-col gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            submit();
          }}
        >
          <div className="flex flex-col gap-2">
            <Label htmlFor="opp-name">Name *</Label>
            <Input id="opp-name" placeholder="Opportunity name" value={form.name} onChange={(e) => set('name', e.target.value)} />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="opp-amount">Amount</Label>
            <NumberInput
              id="opp-amount"
              placeholder="0"
              step="any"
              value={form.amount}
              onValueChange={(v) => set('amount', v)}
              invalid={!amount.ok}
              hint="Enter a number, or leave the field empty."
            />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="opp-company">Company</Label>
            <Select value={form.companyId} onValueChange={(v) => set('companyId', v)}>
              <SelectTrigger id="opp-company" className="w-full">
                <SelectValue placeholder="Select company" />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value={NONE}>None</SelectItem>
                {(companies.data ?? []).map((c) => (
                  <SelectItem key={c.id} value={c.id}>
                    {c.name}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="opp-contact">Contact</Label>
            <Select value={form.contactId} onValueChange={(v) => set('contactId', v)}>
              <SelectTrigger id="opp-contact" className="w-full">
                <SelectValue placeholder="Select contact" />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value={NONE}>None</SelectItem>
                {(contacts.data ?? []).map((c) => (
                  <SelectItem key={c.id} value={c.id}>
                    {c.first_name} {c.last_name}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="opp-close">Close Date</Label>
            <Input id="opp-close" type="date" value={form.closeDate} onChange={(e) => set('closeDate', e.target.value)} />
          </div>
          <FormError error={create.error} />
          <Button type="submit" className="w-full" disabled={create.isPending || form.name === '' || !amount.ok}>
            {create.isPending ? 'Creating...' : 'Create Opportunity'}
          </Button>
        </form>
      </SheetContent>
    </Sheet>
  );
}
