// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatAmount, formatDay, formatUsd, parseDateOnly, parseUtcTime, timeAgo, todayLocal } from './format';

describe('money', () => {
  it('shows dollars whatever the currency', () => {
    expect(formatUsd(1234.5)).toBe('$1,234.50');
    expect(formatUsd(null)).toBe('$0.00');
    expect(formatAmount(0)).toBe('$0');
    expect(formatAmount(1234.5678)).toBe('$' + (1234.5678).toLocaleString());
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
