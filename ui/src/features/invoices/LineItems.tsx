import { Plus, X } from 'lucide-react';
import { readDecimal } from '@/lib/numbers';
import type { Product } from '@/lib/types';
import {
  Button, Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Separator,
  Table, TableBody, TableCell, TableHead, TableHeader, TableRow,
} from '@/components/ui';
import { type InvoiceLine, NEW_LINE, invoiceTotals, lineAmount } from './invoiceModel';
import { formatAmount } from '@/lib/format';

interface LineItemsProps {
  lines: InvoiceLine[];
  onChange: (lines: InvoiceLine[]) => void;
  products: readonly Product[];
  /** The editor keeps a row's id and quantity when a product is picked; the new-invoice dialog replaces the row. */
  pickKeepsRow: boolean;
  descriptionPlaceholder?: string;
  currency?: string | null;
}

export function LineItems({ lines, onChange, products, pickKeepsRow, descriptionPlaceholder, currency }: LineItemsProps) {
  const set = (i: number, patch: Partial<InvoiceLine>) => onChange(lines.map((l, j) => (j === i ? { ...l, ...patch } : l)));

  function pick(i: number, productId: string) {
    const p = products.find((x) => x.id === productId);
    if (!p) return;
    if (pickKeepsRow) set(i, { description: p.name, unit_price: String(p.price) });
    else onChange(lines.map((l, j) => (j === i ? { description: p.name, quantity: '1', unit_price: String(p.price) } : l)));
  }

  return (
    <div className="space-y-2">
      <Table>
        <TableHeader>
          <TableRow>
            <TableHead>Description</TableHead>
            <TableHead className="w-24">Qty</TableHead>
            <TableHead className="w-32">Unit Price</TableHead>
            <TableHead className="w-28 text-right">Amount</TableHead>
            <TableHead className="w-10" />
          </TableRow>
        </TableHeader>
        <TableBody>
          {lines.map((line, i) => (
            <TableRow key={i} data-line={i}>
              <TableCell>
                <div className="flex items-center gap-2">
                  {products.length > 0 && (
                    <Select value="" onValueChange={(v) => pick(i, v)}>
                      <SelectTrigger size="sm" className="w-20" aria-label="Pick product"><SelectValue placeholder="Pick" /></SelectTrigger>
                      <SelectContent>
                        {products.map((p) => <SelectItem key={p.id} value={p.id}>{p.name}</SelectItem>)}
                      </SelectContent>
                    </Select>
                  )}
                  <Input aria-label="Item description" placeholder={descriptionPlaceholder} value={line.description}
                    onChange={(e) => set(i, { description: e.target.value })} />
                </div>
              </TableCell>
              <TableCell>
                <Input aria-label="Quantity" inputMode="decimal" value={line.quantity}
                  aria-invalid={readDecimal(line.quantity) === null} onChange={(e) => set(i, { quantity: e.target.value })} />
              </TableCell>
              <TableCell>
                <Input aria-label="Unit price" inputMode="decimal" value={line.unit_price}
                  aria-invalid={readDecimal(line.unit_price) === null} onChange={(e) => set(i, { unit_price: e.target.value })} />
              </TableCell>
              <TableCell className="text-right tabular-nums">{formatAmount(lineAmount(line), currency)}</TableCell>
              <TableCell>
                {lines.length > 1 && (
                  <Button variant="ghost" size="icon-xs" aria-label="Remove line" onClick={() => onChange(lines.filter((_, j) => j !== i))}>
                    <X />
                  </Button>
                )}
              </TableCell>
            </TableRow>
          ))}
        </TableBody>
      </Table>
      <Button variant="outline" size="sm" onClick={() => onChange([...lines, { ...NEW_LINE }])}>
        <Plus /> Add Line Item
      </Button>
    </div>
  );
}

export function TotalsBlock({ lines, rateText, onRateChange, currency }: {
  lines: readonly InvoiceLine[];
  rateText: string;
  onRateChange: (text: string) => void;
  currency?: string | null;
}) {
  const t = invoiceTotals(lines, rateText);
  return (
    <div className="ml-auto w-72 space-y-2 text-sm" data-slot="invoice-totals">
      <div className="flex justify-between"><span>Subtotal</span><span data-total="subtotal">{formatAmount(t.subtotal, currency)}</span></div>
      <div className="flex items-center justify-between gap-2">
        <span>Tax</span>
        <span className="flex items-center gap-1">
          <Input aria-label="Tax rate" inputMode="decimal" className="h-8 w-20" value={rateText}
            aria-invalid={readDecimal(rateText) === null} onChange={(e) => onRateChange(e.target.value)} />%
        </span>
        <span data-total="tax">{formatAmount(t.tax, currency)}</span>
      </div>
      <Separator />
      <div className="flex justify-between font-semibold"><span>Total</span><span data-total="total">{formatAmount(t.total, currency)}</span></div>
    </div>
  );
}
