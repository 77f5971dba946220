import type { CryptoAddress, Invoice, InvoiceSettings } from '@/lib/types';
import { type InvoiceLine, invoiceTotals, isKept, lineAmount } from './invoiceModel';
import { formatAmount } from '@/lib/format';
import { readDecimal } from '@/lib/numbers';

// The printable invoice is a document of its own, written into a new window.
// Every value that reaches it passes through `esc` (numbers and the status
// too), it carries a policy that runs no script and loads nothing from
// outside, and a logo is taken only as an inline image of a known type.

export function esc(value: unknown): string {
  return String(value ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

const LOGO = /^data:image\/(png|jpeg|gif|webp|svg\+xml);base64,[A-Za-z0-9+/]+=*$/;

/** The logo's data address when it is an inline image of an accepted type, else null. */
export function acceptedLogo(value: string | null | undefined): string | null {
  return typeof value === 'string' && LOGO.test(value) ? value : null;
}

export const PRINT_POLICY = "default-src 'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

export interface PrintInput {
  invoice: Invoice;
  lines: readonly InvoiceLine[];
  rateText: string;
  dueDate: string;
  notes: string;
  settings: Partial<InvoiceSettings> | null | undefined;
  cryptoAddresses: readonly CryptoAddress[];
}

const STYLE = `
body{margin:0;background:#fff;color:#1a1a1a;font-family:system-ui,-apple-system,'Segoe UI',sans-serif;font-size:14px;overflow-wrap:anywhere}
.page{max-width:800px;margin:0 auto;padding:40px}
.header{display:flex;justify-content:space-between;align-items:flex-start;gap:24px}
.logo{max-height:60px;max-width:200px;display:block;margin-bottom:8px}
.company{font-size:18px;font-weight:bold}
.details{font-size:12px;color:#666;text-align:right;max-width:50%}
h1{font-size:28px;font-weight:bold;margin:32px 0 8px}
.meta{font-size:13px;color:#666;display:flex;gap:16px;align-items:center;flex-wrap:wrap}
.pill{display:inline-block;padding:2px 8px;border-radius:999px;font-size:11px;font-weight:600}
.pill.paid{background:#dcfce7;color:#16a34a}.pill.sent{background:#dbeafe;color:#2563eb}.pill.other{background:#f3f4f6;color:#6b7280}
.box{background:#f8f8f8;border-radius:8px;padding:12px 16px;margin:20px 0}
.label{font-size:11px;text-transform:uppercase;color:#666;margin-bottom:4px}
table{width:100%;border-collapse:collapse;margin-top:20px;table-layout:fixed}
th.qty{width:70px}th.price{width:120px}th.amount{width:130px}
th{background:#f8f8f8;font-size:11px;text-transform:uppercase;text-align:left;padding:8px}
th.num,td.num{text-align:right}
.header>div{min-width:0}
td{padding:8px;border-bottom:1px solid #eee}
.totals{margin-left:auto;width:280px;margin-top:16px}
.totals div{display:flex;justify-content:space-between;padding:4px 0}
.totals .total{font-size:16px;font-weight:bold;border-top:2px solid #1a1a1a;margin-top:4px;padding-top:8px}
.crypto{font-family:monospace;font-size:11px;word-break:break-all}
.notes{border:1px solid #e5e5e5;border-radius:8px;padding:12px 16px;margin:20px 0;white-space:pre-wrap}
.footer{font-size:11px;color:#ccc;text-align:center;margin-top:40px}
@media print{.page{padding:20px}@page{margin:0.5in}}`;

function nonEmpty(v: string | null | undefined): v is string {
  return typeof v === 'string' && v !== '';
}

export function buildInvoiceDocument(input: PrintInput): string {
  const { invoice, lines, rateText } = input;
  const s = input.settings ?? {};
  const money = (v: number) => esc(formatAmount(v, invoice.currency));
  const totals = invoiceTotals(lines, rateText);
  const printed = lines.filter(isKept);
  const logo = acceptedLogo(s.logo_data);

  const details: string[] = [];
  if (nonEmpty(s.company_address)) details.push(esc(s.company_address).replace(/\r?\n/g, '<br>'));
  if (nonEmpty(s.company_email)) details.push(esc(s.company_email));
  if (nonEmpty(s.company_phone)) details.push(esc(s.company_phone));
  if (nonEmpty(s.tax_id)) details.push('Tax ID: ' + esc(s.tax_id));

  const status = invoice.status ?? '';
  const pill = status === 'paid' ? 'paid' : status === 'sent' ? 'sent' : 'other';
  const due = invoice.due_date || input.dueDate || '-';
  const billTo = invoice.company_name || invoice.contact_name || 'N/A';

  const rows = printed
    .map((l) => {
      const qty = readDecimal(l.quantity) ?? 0;
      const price = readDecimal(l.unit_price) ?? 0;
      return `<tr><td>${esc(l.description)}</td><td class="num">${esc(qty)}</td><td class="num">${money(price)}</td><td class="num">${money(lineAmount(l))}</td></tr>`;
    })
    .join('');

  const crypto = input.cryptoAddresses;
  const hasPayment = nonEmpty(s.bank_name) || nonEmpty(s.routing_number) || nonEmpty(s.account_number) || crypto.length > 0;
  let payment = '';
  if (hasPayment) {
    const parts: string[] = [];
    if (nonEmpty(s.bank_name)) {
      let bank = '<strong>Bank:</strong> ' + esc(s.bank_name);
      if (nonEmpty(s.routing_number)) bank += ' &bull; Routing: ' + esc(s.routing_number);
      if (nonEmpty(s.swift_bic)) bank += ' &bull; SWIFT: ' + esc(s.swift_bic);
      if (nonEmpty(s.bank_address)) bank += '<br><strong>Address:</strong> ' + esc(s.bank_address);
      parts.push(`<div>${bank}</div>`);
    }
    if (nonEmpty(s.beneficiary_name)) {
      let ben = '<strong>Beneficiary:</strong> ' + esc(s.beneficiary_name);
      if (nonEmpty(s.account_number)) ben += ' &bull; Acct: ' + esc(s.account_number);
      if (nonEmpty(s.account_type)) ben += ' (' + esc(s.account_type) + ')';
      if (nonEmpty(s.beneficiary_address)) ben += '<br><strong>Address:</strong> ' + esc(s.beneficiary_address);
      parts.push(`<div>${ben}</div>`);
    }
    if (nonEmpty(s.payment_instructions)) parts.push(`<div style="margin-top:8px;white-space:pre-wrap">${esc(s.payment_instructions)}</div>`);
    if (crypto.length > 0) {
      parts.push(
        '<div style="margin-top:8px"><strong>Crypto:</strong>' +
          crypto.map((a) => `<br><strong>${esc(a.network)}:</strong> <span class="crypto">${esc(a.address)}</span>`).join('') +
          '</div>',
      );
    }
    payment = `<div class="box"><div class="label">Payment Details</div>${parts.join('')}</div>`;
  }

  const notes = input.notes || invoice.notes || '';
  const footer = esc(s.company_name || 'Dorvane') + (nonEmpty(s.company_website) ? ' &bull; ' + esc(s.company_website) : '');

  return `<!DOCTYPE html>
<html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${esc(PRINT_POLICY)}">
<title>Invoice ${esc(invoice.invoice_number)}</title>
<style>${STYLE}</style></head>
<body><div class="page">
<div class="header"><div>${logo ? `<img class="logo" alt="" src="${esc(logo)}">` : ''}<div class="company">${esc(s.company_name ?? '')}</div></div>
<div class="details">${details.join('<br>')}</div></div>
<h1>INVOICE</h1>
<div class="meta"><strong>${esc(invoice.invoice_number)}</strong><span class="pill ${pill}">${esc(status.toUpperCase())}</span>
<span>Issued: ${esc(invoice.issue_date || '-')}</span><span>Due: ${esc(due)}</span>${invoice.paid_date ? `<span>Paid: ${esc(invoice.paid_date)}</span>` : ''}</div>
<div class="box"><div class="label">Bill To</div><div>${esc(billTo)}</div></div>
<table><thead><tr><th>Description</th><th class="num qty">Qty</th><th class="num price">Unit Price</th><th class="num amount">Amount</th></tr></thead>
<tbody>${rows}</tbody></table>
<div class="totals"><div><span>Subtotal</span><span>${money(totals.subtotal)}</span></div>
${totals.rate > 0 ? `<div><span>Tax (${esc(rateText)}%)</span><span>${money(totals.tax)}</span></div>` : ''}
<div class="total"><span>Total</span><span>${money(totals.total)}</span></div></div>
${payment}
${notes ? `<div class="notes"><div class="label">Notes:</div>${esc(notes)}</div>` : ''}
<div class="footer">${footer}</div>
</div></body></html>`;
}

/** Opens the print window (its opener cut off), writes the document and starts printing. */
export function printInvoice(input: PrintInput, open: typeof window.open = window.open.bind(window)): boolean {
  const w = open('', '_blank', 'width=800,height=1000');
  if (!w) return false;
  try {
    w.opener = null;
  } catch {
    // Some engines make opener read-only on a fresh window; the document runs no script either way.
  }
  w.document.open();
  w.document.write(buildInvoiceDocument(input));
  w.document.close();
  w.focus();
  w.print();
  return true;
}
