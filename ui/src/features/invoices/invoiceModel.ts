import { readDecimal } from '@/lib/numbers';
import type { InvoiceItem, InvoiceItemInput } from '@/lib/types';

// One editable invoice row keeps its numbers as typed, so a value that does
// not read as a number can be shown as invalid instead of silently becoming 0.
export interface InvoiceLine {
  id?: string;
  description: string;
  quantity: string;
  unit_price: string;
  sort_order?: number;
}

export const NEW_LINE: InvoiceLine = { description: '', quantity: '1', unit_price: '0' };

export function lineFromItem(item: InvoiceItem): InvoiceLine {
  return {
    id: item.id, description: item.description, quantity: String(item.quantity), unit_price: String(item.unit_price),
    sort_order: item.sort_order,
  };
}

export function lineAmount(line: InvoiceLine): number {
  return (readDecimal(line.quantity) ?? 0) * (readDecimal(line.unit_price) ?? 0);
}

/**
 * A row is kept (saved, printed and counted) when it has a description or an amount: a priced
 * row without a description still counts in the subtotal the invoice stores. An untouched new
 * row (quantity 1 at 0) has neither.
 */
export function isKept(line: InvoiceLine): boolean {
  return line.description.trim() !== '' || lineAmount(line) !== 0;
}

export function lineValid(line: InvoiceLine): boolean {
  return readDecimal(line.quantity) !== null && readDecimal(line.unit_price) !== null;
}

export interface InvoiceTotals {
  subtotal: number;
  rate: number;
  tax: number;
  total: number;
  /** False while a kept row or the rate holds a text that is not a number. */
  valid: boolean;
}

/** Totals over the kept rows; nothing is rounded here, only the display rounds. */
export function invoiceTotals(lines: readonly InvoiceLine[], rateText: string): InvoiceTotals {
  const kept = lines.filter(isKept);
  const subtotal = kept.reduce((sum, l) => sum + lineAmount(l), 0);
  const rateValue = readDecimal(rateText);
  const rate = rateValue ?? 0;
  const tax = (subtotal * rate) / 100;
  return { subtotal, rate, tax, total: subtotal + tax, valid: rateValue !== null && kept.every(lineValid) };
}

/** The kept rows as items, numbered by their place among the kept rows. */
export function keptItems(lines: readonly InvoiceLine[]): InvoiceItemInput[] {
  return lines.filter(isKept).map((l, i) => ({
    ...(l.id ? { id: l.id } : {}),
    description: l.description,
    quantity: readDecimal(l.quantity) ?? 0,
    unit_price: readDecimal(l.unit_price) ?? 0,
    sort_order: i,
  }));
}

export const INVOICE_STATUS_COLORS: Record<string, string> = {
  draft: 'bg-gray-500/20 text-gray-700',
  sent: 'bg-blue-500/20 text-blue-700',
  paid: 'bg-green-500/20 text-green-700',
  overdue: 'bg-red-500/20 text-red-700',
  cancelled: 'bg-yellow-500/20 text-yellow-700',
};

export function statusLabel(status: string): string {
  return status ? status[0].toUpperCase() + status.slice(1) : status;
}
