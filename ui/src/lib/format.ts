import { format as formatDateFns, formatDistanceToNow, isValid } from 'date-fns';

// Money shows in US dollars whatever a record's currency. Native time texts
// ("yyyy-MM-dd HH:mm:ss") are UTC; date-only texts name a calendar day and
// are shown as that day, never shifted by the time zone.

/** "$" and the number in the web view's default number format (grouping, up to 3 decimals). */
export function formatAmount(value: number | null | undefined): string {
  return '$' + (typeof value === 'number' && Number.isFinite(value) ? value : 0).toLocaleString();
}

/** "$" and the amount, or "-" when there is none. */
export function formatAmountOrDash(value: number | null | undefined): string {
  return typeof value === 'number' && Number.isFinite(value) ? formatAmount(value) : '-';
}

const USD = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD' });

/** en-US currency form: "$1,234.50" (always two decimals). */
export function formatUsd(value: number | null | undefined): string {
  return USD.format(typeof value === 'number' && Number.isFinite(value) ? value : 0);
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
