import { format as formatDateFns, formatDistanceToNow, isValid } from 'date-fns';

// Money shows in the US-English currency form, always with two decimals ("$1,234.50"): in US
// dollars whatever a deal's or product's currency, in its own currency where a screen passes one
// (an invoice). Native time texts ("yyyy-MM-dd HH:mm:ss") are UTC; date-only texts name a
// calendar day and are shown as that day, never shifted by the time zone.

const moneyForms = new Map<string, Intl.NumberFormat>();

function moneyForm(currency: string | null | undefined): Intl.NumberFormat {
  const code = currency && /^[A-Za-z]{3}$/.test(currency) ? currency.toUpperCase() : 'USD';
  let form = moneyForms.get(code);
  if (!form) {
    try {
      form = new Intl.NumberFormat('en-US', { style: 'currency', currency: code });
    } catch {
      form = moneyForm('USD');
    }
    moneyForms.set(code, form);
  }
  return form;
}

/**
 * An amount in the currency form with two decimals: "$1,234.50", "-$5.00", "€9.99"; US dollars
 * when no currency (or an unknown code) is given; $0.00 for no number.
 */
export function formatAmount(value: number | null | undefined, currency?: string | null): string {
  return moneyForm(currency).format(typeof value === 'number' && Number.isFinite(value) ? value : 0);
}

/** The amount, or "-" when there is none. */
export function formatAmountOrDash(value: number | null | undefined): string {
  return typeof value === 'number' && Number.isFinite(value) ? formatAmount(value) : '-';
}

const UTC_TIME = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?/;
const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Reads a native UTC time text as an instant; null when it cannot be read. */
export function parseUtcTime(text: string | null | undefined): Date | null {
  const m = UTC_TIME.exec(text ?? '');
  if (!m) return null;
  const d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], m[6] ? +m[6] : 0));
  return isValid(d) ? d : null;
}

/** Reads "yyyy-MM-dd" (or the date part of a longer text) as that local calendar day. */
export function parseDateOnly(text: string | null | undefined): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text ?? '');
  if (!m) return null;
  const d = new Date(+m[1], +m[2] - 1, +m[3]);
  return isValid(d) && d.getDate() === +m[3] ? d : null;
}

export function isDateOnly(text: string | null | undefined): boolean {
  return DATE_ONLY.test(text ?? '');
}

/** A calendar day shown by a date pattern ("MMM d", "MMM d, yyyy", ...); "" when unreadable. */
export function formatDay(text: string | null | undefined, pattern = 'MMM d, yyyy'): string {
  const d = parseDateOnly(text);
  return d ? formatDateFns(d, pattern) : '';
}

/** A native UTC time shown in local time by a pattern ("MMM d, h:mm a", ...); "" when unreadable. */
export function formatUtcTime(text: string | null | undefined, pattern = 'MMM d, h:mm a'): string {
  const d = parseUtcTime(text);
  return d ? formatDateFns(d, pattern) : '';
}

/** "5 minutes ago", "in about 1 hour"; "" when the time cannot be read. */
export function timeAgo(text: string | null | undefined): string {
  const d = parseUtcTime(text);
  return d ? formatDistanceToNow(d, { addSuffix: true }) : '';
}

/** A local day as "yyyy-MM-dd". */
export function toDayText(date: Date): string {
  return formatDateFns(date, 'yyyy-MM-dd');
}

/** Today on this machine's calendar, as "yyyy-MM-dd". */
export function todayLocal(now: Date = new Date()): string {
  return toDayText(now);
}

/** The "yyyy-MM-dd'T'HH:mm" text a datetime-local input holds, for a date. */
export function toLocalInputValue(date: Date): string {
  return formatDateFns(date, "yyyy-MM-dd'T'HH:mm");
}
