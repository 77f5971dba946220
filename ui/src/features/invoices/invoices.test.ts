// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Invoice } from '@/lib/types';
import { type InvoiceLine, invoiceTotals, keptItems } from './invoiceModel';
import { formatAmount } from '@/lib/format';
import { acceptedLogo, buildInvoiceDocument, esc } from './printInvoice';
import { logoProblem } from './logo';
import { newInvoiceData } from './NewInvoiceDialog';
import { editorSaveData, statusActionData } from './InvoiceEditorPage';

const line = (description: string, quantity: string, unit_price: string, id?: string): InvoiceLine => ({
  ...(id ? { id } : {}), description, quantity, unit_price,
});

const INVOICE: Invoice = {
  id: 'i1', invoice_number: 'INV-0007', deal_id: 'd1', company_id: 'k1', contact_id: null, status: 'sent', subtotal: 25.5,
  tax_rate: 8.5, tax_amount: 2.1675, total: 27.6675, currency: 'EUR', issue_date: '2026-12-01', due_date: null,
  paid_date: null, notes: 'stored notes', created_by: 'u', created_at: '', updated_at: '', deal_name: null,
  company_name: 'Acme', contact_name: null,
};

describe('totals', () => {
  it.each<[string, InvoiceLine[], string, { subtotal: number; tax: number; total: number; valid: boolean }]>([
    ['the worked example', [line('a', '2', '10.00'), line('b', '1', '5.50')], '8.5',
      { subtotal: 25.5, tax: 2.1675, total: 27.6675, valid: true }],
    ['a row without description but with an amount counts', [line('a', '2', '10'), line('  ', '3', '100')], '0',
      { subtotal: 320, tax: 0, total: 320, valid: true }],
    ['a row with only an amount counts', [line('', '1', '12.5')], '10', { subtotal: 12.5, tax: 1.25, total: 13.75, valid: true }],
    ['an untouched new row is not counted', [line('a', '2', '10'), line('', '1', '0')], '0', { subtotal: 20, tax: 0, total: 20, valid: true }],
    ['an empty rate counts as 0', [line('a', '1', '10')], '', { subtotal: 10, tax: 0, total: 10, valid: true }],
    ['a rate that is not a number is invalid', [line('a', '1', '10')], '8,5', { subtotal: 10, tax: 0, total: 10, valid: false }],
    ['a kept quantity that is not a number is invalid', [line('a', 'two', '10')], '0', { subtotal: 0, tax: 0, total: 0, valid: false }],
    ['garbage in a blank row does not block', [line('a', '1', '10'), line('', 'x', 'y')], '0', { subtotal: 10, tax: 0, total: 10, valid: true }],
  ])('%s', (_label, lines, rate, expected) => {
    const t = invoiceTotals(lines, rate);
    expect({ subtotal: t.subtotal, tax: t.tax, total: t.total, valid: t.valid }).toEqual(expected);
  });

  it('rounds for display only', () => {
    const t = invoiceTotals([line('a', '2', '10.00'), line('b', '1', '5.50')], '8.5');
    expect([formatAmount(t.subtotal), formatAmount(t.tax), formatAmount(t.total)]).toEqual(['$25.50', '$2.17', '$27.67']);
    expect(formatAmount(1234.5, 'EUR')).toBe('€1,234.50');
    expect(formatAmount(5, null)).toBe('$5.00');
    expect(formatAmount(5, 'not a code')).toBe('$5.00');
  });

  it('keeps the rows with a description or an amount as items, numbered among themselves, with their ids', () => {
    expect(keptItems([line('', '1', '0'), line('a', '2.5', '4', 'x1'), line('', '3', '1'), line(' ', '', '')])).toEqual([
      { id: 'x1', description: 'a', quantity: 2.5, unit_price: 4, sort_order: 0 },
      { description: '', quantity: 3, unit_price: 1, sort_order: 1 },
    ]);
  });
});

describe('what the screens send', () => {
  const dialog = { mode: 'company' as const, companyId: 'k1', contactId: 'c9', rate: '8.5', dueDate: '', notes: '' };

  it('a new invoice carries the kept rows, their subtotal, the local day and only the chosen recipient', () => {
    expect(newInvoiceData({ ...dialog, lines: [line('a', '2', '10'), line(' ', '1', '7'), line('', '1', '0')] }, '2026-12-31')).toEqual({
      company_id: 'k1', subtotal: 27, tax_rate: 8.5, issue_date: '2026-12-31',
      items: [
        { description: 'a', quantity: 2, unit_price: 10, sort_order: 0 },
        { description: ' ', quantity: 1, unit_price: 7, sort_order: 1 },
      ],
    });
    expect(newInvoiceData({ ...dialog, lines: [line('', '1', '0')] }, 'd')).toBeNull();
    expect(newInvoiceData({ ...dialog, lines: [line('a', '1', 'ten')] }, 'd')).toBeNull();
  });

  it('saving the editor keeps the stored recipient, dates, status and deal', () => {
    const data = editorSaveData(INVOICE, [line('a', '1', '3', 'x')], '5', '2027-01-10', '');
    expect(data).toMatchObject({
      deal_id: 'd1', company_id: 'k1', contact_id: null, status: 'sent', currency: 'EUR', issue_date: '2026-12-01',
      paid_date: null, subtotal: 3, tax_rate: 5, due_date: '2027-01-10',
    });
    expect(data).not.toHaveProperty('notes');
    expect(editorSaveData(INVOICE, [line('a', '1', '3')], 'five', '', '')).toBeNull();
  });

  it('marking paid stores today and leaves the items alone', () => {
    const data = statusActionData(INVOICE, 'paid', '2026-12-16');
    expect(data).toMatchObject({ status: 'paid', paid_date: '2026-12-16', notes: 'stored notes', subtotal: 25.5, company_id: 'k1' });
    expect(data).not.toHaveProperty('items');
    expect(statusActionData({ ...INVOICE, paid_date: 'x' }, 'sent', 'today').paid_date).toBe('x');
  });
});

describe('the print document', () => {
  const HOSTILE = `<b>x</b><script>alert(1)</script>"'&`;

  function doc(over: Partial<Invoice> = {}, settings: Record<string, string | null> = {}, lines = [line(HOSTILE, '2.5', '3')]) {
    return buildInvoiceDocument({
      invoice: { ...INVOICE, ...over }, lines, rateText: '8.5', dueDate: '', notes: '', settings,
      cryptoAddresses: [{ id: 'a', workspace_id: 'w', network: HOSTILE, address: 'bc1<q>', label: null, sort_order: 1 }],
    });
  }

  it('writes every value as text', () => {
    const html = doc({ company_name: HOSTILE, invoice_number: HOSTILE, status: HOSTILE, issue_date: HOSTILE },
      { company_name: HOSTILE, company_address: 'a<i>\nb', company_website: HOSTILE, bank_name: HOSTILE });
    expect(html).not.toMatch(/<script/i);
    expect(html).not.toContain('<b>x</b>');
    expect(html).not.toContain('<i>');
    expect(html).toContain('&lt;b&gt;x&lt;/b&gt;&lt;script&gt;');
    expect(html).toContain('a&lt;i&gt;<br>b');
    expect(html).toContain('bc1&lt;q&gt;');
    expect(html).toContain('&quot;&#39;&amp;');
  });

  it('carries its own policy, the payment details, plain quantities and the invoice currency', () => {
    const html = doc({}, { bank_name: 'First Bank', routing_number: '021', beneficiary_name: 'Acme', account_number: '99' });
    expect(html).toContain(`http-equiv="Content-Security-Policy" content="default-src &#39;none&#39;; img-src data:;`);
    expect(html).toContain('Payment Details');
    expect(html).toContain('Routing: 021');
    expect(html).toContain('Acct: 99');
    expect(html).toContain('<td class="num">2.5</td>');
    expect(html).toContain('€7.50');
    expect(html).toContain('Tax (8.5%)');
  });

  it('leaves out the payment box when only a SWIFT code is set, and the tax line at rate 0', () => {
    const html = buildInvoiceDocument({
      invoice: INVOICE, lines: [line('a', '1', '1')], rateText: '0', dueDate: '', notes: '', settings: { swift_bic: 'X' },
      cryptoAddresses: [],
    });
    expect(html).not.toContain('Payment Details');
    expect(html).not.toContain('Tax (');
  });

  it.each([
    ['data:image/png;base64,iVBORw0KGgo=', true],
    ['data:image/svg+xml;base64,PHN2Zz4=', true],
    ['data:image/svg+xml,<svg onload=alert(1)>', false],
    ['data:text/html;base64,PHNjcmlwdD4=', false],
    ['https://example.com/logo.png', false],
    ['data:image/png;base64,AAA" onerror="x', false],
  ])('takes the logo %s: %s', (logo, accepted) => {
    expect(acceptedLogo(logo) !== null).toBe(accepted);
    expect(doc({}, { logo_data: logo }).includes('<img')).toBe(accepted);
  });

  it('escapes numbers too', () => {
    expect(esc(3)).toBe('3');
    expect(esc(null)).toBe('');
  });
});

describe('logo upload', () => {
  it.each([
    [{ type: 'image/png', size: 1000 }, null],
    [{ type: 'image/jpeg', size: 500 * 1024 }, null],
    [{ type: 'image/svg+xml', size: 10 }, null],
    [{ type: 'image/png', size: 500 * 1024 + 1 }, 'The logo must be 500 KB or smaller.'],
    [{ type: 'image/gif', size: 10 }, 'The logo must be a PNG, JPG or SVG image.'],
    [{ type: 'text/html', size: 10 }, 'The logo must be a PNG, JPG or SVG image.'],
  ])('%o', (file, problem) => {
    expect(logoProblem(file)).toBe(problem);
  });
});
