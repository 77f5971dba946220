// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatAmount, formatAmountOrDash, formatDay, parseDateOnly, parseUtcTime, timeAgo, todayLocal } from './format';

describe('money', () => {
  it.each([
    [1234.5, undefined, '$1,234.50'],
    [1000, undefined, '$1,000.00'],
    [0, undefined, '$0.00'],
    [null, undefined, '$0.00'],
    [Number.NaN, undefined, '$0.00'],
    [1 / 3, undefined, '$0.33'],
    [2.675, undefined, '$2.68'],
    [-5, undefined, '-$5.00'],
    [3e15, undefined, '$3,000,000,000,000,000.00'],
    [1234.5, 'EUR', '€1,234.50'],
    [1234.5, 'jpy', '¥1,235'],
    [5, null, '$5.00'],
    [5, 'not a code', '$5.00'],
    [5, 'XYZ', 'XYZ 5.00'],
  ])('%s in %j reads %j', (value, currency, shown) => {
    expect(formatAmount(value, currency).replace(/\u00a0/g, ' ')).toBe(shown);
  });

  it('shows "-" for no amount', () => {
    expect(formatAmountOrDash(null)).toBe('-');
    expect(formatAmountOrDash(12.5)).toBe('$12.50');
  });
});

describe('times and days', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-10T12:00:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  it('reads native time texts as UTC', () => {
    expect(parseUtcTime('2026-03-10 11:59:00')?.toISOString()).toBe('2026-03-10T11:59:00.000Z');
    expect(parseUtcTime('garbage')).toBeNull();
  });

  it.each([
    ['2026-03-10 11:59:45', 'less than a minute ago'],
    ['2026-03-10 11:59:00', '1 minute ago'],
    ['2026-03-10 11:00:00', 'about 1 hour ago'],
    ['2026-03-08 12:00:00', '2 days ago'],
    ['2026-03-10 12:30:00', 'in 30 minutes'],
    ['2024-01-01 00:00:00', 'about 2 years ago'],
    ['', ''],
  ])('tells %j as %j', (text, words) => {
    expect(timeAgo(text)).toBe(words);
  });

  it('shows a date-only text as that calendar day in any time zone', () => {
    const d = parseDateOnly('2026-01-31');
    expect([d?.getFullYear(), d?.getMonth(), d?.getDate()]).toEqual([2026, 0, 31]);
    expect(formatDay('2026-01-31', 'MMM d, yyyy')).toBe('Jan 31, 2026');
    expect(parseDateOnly('2026-02-30')).toBeNull();
    expect(todayLocal(new Date(2026, 4, 7, 23, 59))).toBe('2026-05-07');
  });
});
