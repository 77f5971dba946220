import { useState } from 'react';
import { useCompanies, useContacts, useCreateInvoice, useNextInvoiceNumber, useProducts } from '@/hooks/commands';
import { todayLocal } from '@/lib/format';
import type { InvoiceInput } from '@/lib/types';
import {
  Button, Input, Label,
  Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Textarea,
} from '@/components/ui';
import { Field, FormDialog, useOpenedWith } from '@/components/form';
import { type InvoiceLine, NEW_LINE, invoiceTotals, isKept, keptItems } from './invoiceModel';
import { LineItems, TotalsBlock } from './LineItems';

type BillMode = 'company' | 'contact';

interface DialogState {
  mode: BillMode;
  companyId: string;
  contactId: string;
  lines: InvoiceLine[];
  rate: string;
  dueDate: string;
  notes: string;
}

const INITIAL: DialogState = { mode: 'company', companyId: '', contactId: '', lines: [{ ...NEW_LINE }], rate: '0', dueDate: '', notes: '' };

/** The create_invoice data for the dialog's state; null while nothing can be created. */
export function newInvoiceData(s: DialogState, today: string): InvoiceInput | null {
  const totals = invoiceTotals(s.lines, s.rate);
  if (!s.lines.some(isKept) || !totals.valid) return null;
  return {
    ...(s.mode === 'company' && s.companyId ? { company_id: s.companyId } : {}),
    ...(s.mode === 'contact' && s.contactId ? { contact_id: s.contactId } : {}),
    subtotal: totals.subtotal,
    tax_rate: totals.rate,
    issue_date: today,
    ...(s.dueDate ? { due_date: s.dueDate } : {}),
    ...(s.notes ? { notes: s.notes } : {}),
    items: keptItems(s.lines),
  };
}

export function NewInvoiceDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const next = useNextInvoiceNumber();
  const companies = useCompanies();
  const contacts = useContacts();
  const products = useProducts();
  const create = useCreateInvoice();
  const [state, setState] = useState<DialogState>(INITIAL);
  const set = (patch: Partial<DialogState>) => setState((s) => ({ ...s, ...patch }));
  // The dialog keeps what was entered while closed; discarded, it goes back to what it opened with.
  const typed = useOpenedWith(open, state);

  const data = newInvoiceData(state, todayLocal());

  async function submit() {
    if (!data || create.isPending) return;
    try {
      await create.mutateAsync(data);
      setState(INITIAL);
      onOpenChange(false);
    } catch {
      // Left open with what was entered; the error shows above the button.
    }
  }

  return (
    <FormDialog
      title="New Invoice"
      description={`Invoice #: ${next.data ?? 'INV-0001'}`}
      descriptionShown
      open={open}
      onOpenChange={(o) => { if (o) { setState(INITIAL); create.reset(); } onOpenChange(o); }}
      unsaved={typed.unsaved}
      onDiscard={() => setState(typed.openedWith)}
      className="sm:max-w-3xl"
      onSubmit={() => void submit()}
      error={create.error ? String(create.error) : null}
      submitLabel="Create Invoice"
      disabled={!data || create.isPending}
    >
      <div className="grid gap-2">
        <Label>Bill To</Label>
        <div className="flex gap-2">
          <Button size="sm" variant={state.mode === 'company' ? 'default' : 'outline'} onClick={() => set({ mode: 'company' })}>Company</Button>
          <Button size="sm" variant={state.mode === 'contact' ? 'default' : 'outline'} onClick={() => set({ mode: 'contact' })}>Contact</Button>
        </div>
        {state.mode === 'company' ? (
          <Select value={state.companyId} onValueChange={(v) => set({ companyId: v })}>
            <SelectTrigger className="w-full" aria-label="Company"><SelectValue placeholder="Select company..." /></SelectTrigger>
            <SelectContent>
              {(companies.data ?? []).map((c) => <SelectItem key={c.id} value={c.id}>{c.name}</SelectItem>)}
            </SelectContent>
          </Select>
        ) : (
          <Select value={state.contactId} onValueChange={(v) => set({ contactId: v })}>
            <SelectTrigger className="w-full" aria-label="Contact"><SelectValue placeholder="Select contact..." /></SelectTrigger>
            <SelectContent>
              {(contacts.data ?? []).map((c) => <SelectItem key={c.id} value={c.id}>{c.first_name + ' ' + c.last_name}</SelectItem>)}
            </SelectContent>
          </Select>
        )}
      </div>
      <div className="grid gap-2">
        <Label>Line Items</Label>
        <LineItems lines={state.lines} onChange={(lines) => set({ lines })} products={products.data ?? []}
          pickKeepsRow={false} descriptionPlaceholder="Item description" />
      </div>
      <TotalsBlock lines={state.lines} rateText={state.rate} onRateChange={(rate) => set({ rate })} />
      <div className="grid grid-cols-2 gap-4">
        <Field id="new-invoice-due" label="Due Date">
          <Input id="new-invoice-due" type="date" value={state.dueDate} onChange={(e) => set({ dueDate: e.target.value })} />
        </Field>
        <Field id="new-invoice-notes" label="Notes">
          <Textarea id="new-invoice-notes" rows={2} placeholder="Payment terms, notes..." value={state.notes}
            onChange={(e) => set({ notes: e.target.value })} />
        </Field>
      </div>
    </FormDialog>
  );
}
