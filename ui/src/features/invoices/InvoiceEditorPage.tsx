import { useEffect, useRef, useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { ArrowLeft, CheckCircle, Download, Loader2, Send, Trash2 } from 'lucide-react';
import {
  useCryptoAddresses, useDeleteInvoice, useInvoice, useInvoiceItems, useInvoiceSettings, useProducts, useUpdateInvoice,
} from '@/hooks/commands';
import { todayLocal } from '@/lib/format';
import type { Invoice, InvoiceInput } from '@/lib/types';
import { Button, Input, Label, Textarea } from '@/components/ui';
import { type InvoiceLine, invoiceTotals, keptItems, lineFromItem } from './invoiceModel';
import { LineItems, TotalsBlock } from './LineItems';
import { InvoiceStatusBadge } from './InvoicesPage';
import { printInvoice } from './printInvoice';

/** The stored fields every update carries along, so an update never drops what the editor does not show. */
function storedFields(inv: Invoice): InvoiceInput {
  return {
    deal_id: inv.deal_id, company_id: inv.company_id, contact_id: inv.contact_id, status: inv.status,
    currency: inv.currency, issue_date: inv.issue_date, paid_date: inv.paid_date,
  };
}

/** What "Save Changes" sends; null while a number field does not read as a number. */
export function editorSaveData(inv: Invoice, lines: readonly InvoiceLine[], rate: string, dueDate: string, notes: string): InvoiceInput | null {
  const totals = invoiceTotals(lines, rate);
  if (!totals.valid) return null;
  return {
    ...storedFields(inv),
    subtotal: totals.subtotal,
    tax_rate: totals.rate,
    ...(dueDate ? { due_date: dueDate } : {}),
    ...(notes ? { notes } : {}),
    items: keptItems(lines),
  };
}

/** What a status action sends: the stored invoice with the new status, its items untouched. */
export function statusActionData(inv: Invoice, status: 'sent' | 'paid', today: string): InvoiceInput {
  return {
    ...storedFields(inv),
    status,
    paid_date: status === 'paid' ? today : inv.paid_date,
    subtotal: inv.subtotal,
    tax_rate: inv.tax_rate,
    due_date: inv.due_date,
    notes: inv.notes,
  };
}

export function InvoiceEditorPage() {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const invoice = useInvoice(id);
  const items = useInvoiceItems(id);
  const products = useProducts();
  const settings = useInvoiceSettings();
  const crypto = useCryptoAddresses();
  const update = useUpdateInvoice();
  const remove = useDeleteInvoice();

  const [rate, setRate] = useState('0');
  const [dueDate, setDueDate] = useState('');
  const [notes, setNotes] = useState('');
  const [lines, setLines] = useState<InvoiceLine[]>([]);
  const [changed, setChanged] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const lastInvoice = useRef('');
  const lastItems = useRef('');

  // A fetch that brings what was already shown changes nothing the user is typing.
  useEffect(() => {
    const inv = invoice.data;
    if (!inv) return;
    const text = JSON.stringify(inv);
    if (text === lastInvoice.current) return;
    lastInvoice.current = text;
    setRate(String(inv.tax_rate ?? 0));
    setDueDate(inv.due_date ?? '');
    setNotes(inv.notes ?? '');
  }, [invoice.data]);

  useEffect(() => {
    const list = items.data;
    if (!list) return;
    const text = JSON.stringify(list);
    if (text === lastItems.current) return;
    lastItems.current = text;
    if (list.length > 0) setLines(list.map(lineFromItem));
  }, [items.data]);

  const inv = invoice.data;
  if (!inv) {
    return (
      <div className="flex justify-center py-20" data-slot="spinner">
        <Loader2 className="size-6 animate-spin text-muted-foreground" />
      </div>
    );
  }

  const currency = inv.currency;
  const saveData = editorSaveData(inv, lines, rate, dueDate, notes);
  const mark = <T,>(fn: (v: T) => void) => (v: T) => { fn(v); setChanged(true); };

  async function run(action: () => Promise<unknown>) {
    setError(null);
    try {
      await action();
      return true;
    } catch (e) {
      setError(String(e));
      return false;
    }
  }

  async function save() {
    if (!saveData) return;
    if (await run(() => update.mutateAsync({ id, data: saveData }))) setChanged(false);
  }

  async function setStatus(status: 'sent' | 'paid') {
    await run(() => update.mutateAsync({ id, data: statusActionData(inv!, status, todayLocal()) }));
  }

  async function destroy() {
    if (await run(() => remove.mutateAsync(id))) navigate('/invoices');
  }

  function exportInvoice() {
    printInvoice({
      invoice: inv!, lines, rateText: rate, dueDate, notes, settings: settings.data ?? {}, cryptoAddresses: crypto.data ?? [],
    });
  }

  return (
    <div className="space-y-6">
      <div className="flex flex-wrap items-center gap-3">
        <Button variant="ghost" size="icon" aria-label="Back to invoices" onClick={() => navigate('/invoices')}>
          <ArrowLeft />
        </Button>
        <h1 className="font-mono text-2xl font-bold">{inv.invoice_number}</h1>
        <InvoiceStatusBadge status={inv.status} />
        <div className="ml-auto flex flex-wrap gap-2">
          {inv.status === 'draft' && (
            <Button variant="outline" disabled={changed || update.isPending} onClick={() => setStatus('sent')}>
              <Send /> Mark Sent
            </Button>
          )}
          {(inv.status === 'sent' || inv.status === 'overdue') && (
            <Button variant="outline" disabled={changed || update.isPending} onClick={() => setStatus('paid')}>
              <CheckCircle /> Mark Paid
            </Button>
          )}
          <Button variant="outline" onClick={exportInvoice}>
            <Download /> Export
          </Button>
          <Button variant="destructive" disabled={remove.isPending} onClick={destroy}>
            <Trash2 /> Delete
          </Button>
        </div>
      </div>
      {changed && (inv.status === 'draft' || inv.status === 'sent' || inv.status === 'overdue') && (
        <p className="text-xs text-muted-foreground">Save your changes before changing the status.</p>
      )}
      {error && <p role="alert" className="text-sm text-destructive">{error}</p>}

      <div className="rounded-md bg-muted/50 p-4">
        <div className="text-xs uppercase text-muted-foreground">Bill To</div>
        <div className="font-medium">{inv.company_name || inv.contact_name || 'No recipient'}</div>
      </div>

      <div className="space-y-2">
        <Label>Line Items</Label>
        <LineItems lines={lines} onChange={mark(setLines)} products={products.data ?? []} pickKeepsRow currency={currency} />
      </div>
      <TotalsBlock lines={lines} rateText={rate} onRateChange={mark(setRate)} currency={currency} />

      <div className="grid grid-cols-3 gap-4">
        <div className="grid gap-2">
          <Label>Issue Date</Label>
          <div className="text-sm">{inv.issue_date || '-'}</div>
        </div>
        <div className="grid gap-2">
          <Label htmlFor="invoice-due">Due Date</Label>
          <Input id="invoice-due" type="date" value={dueDate} onChange={(e) => mark(setDueDate)(e.target.value)} />
        </div>
        <div className="grid gap-2">
          <Label>Paid Date</Label>
          <div className="text-sm" data-slot="paid-date">{inv.paid_date || '-'}</div>
        </div>
      </div>
      <div className="grid gap-2">
        <Label htmlFor="invoice-notes">Notes</Label>
        <Textarea id="invoice-notes" rows={3} placeholder="Payment terms, notes..." value={notes}
          onChange={(e) => mark(setNotes)(e.target.value)} />
      </div>
      {changed && (
        <Button className="w-full" disabled={update.isPending || !saveData} onClick={save}>
          {update.isPending ? 'Saving...' : 'Save Changes'}
        </Button>
      )}
    </div>
  );
}
