// @vitest-environment node
import { beforeAll, describe, expect, it } from 'vitest';
import { format } from 'date-fns';
import type { CalendarEvent, GcalEvent } from '@/lib/types';
import {
  entriesOn, eventTimesValid, googleRange, gridDays, mergeEntries, monthBounds, parseGoogleTime, storedEventRange,
} from './calendarModel';

// A zone east of UTC makes every "local versus UTC" slip show.
beforeAll(() => {
  process.env.TZ = 'Pacific/Auckland';
});

const stored = (id: string, start: string, end = start): CalendarEvent => ({
  id, title: id, description: null, start_time: start, end_time: end, all_day: false, location: null, entity_type: null,
  entity_id: null, created_by: 'u', created_at: '', updated_at: '',
});
const google = (id: string, start: string, summary = id): GcalEvent => ({
  id, summary, start, end: start, location: null, description: null, html_link: null,
});

describe('month bounds', () => {
  it.each([
    ['2026-02-14T10:00', '2026-02-01', '2026-02-28T23:59'],
    ['2028-02-29T00:00', '2028-02-01', '2028-02-29T23:59'],
    ['2026-12-31T23:59', '2026-12-01', '2026-12-31T23:59'],
  ])('for %s the stored read runs from %s to %s', (shown, start, end) => {
    expect(storedEventRange(monthBounds(new Date(shown)))).toEqual({ start, end });
  });

  it('asks Google for the local month as UTC instants', () => {
    const { timeMin, timeMax } = googleRange(monthBounds(new Date('2026-07-15T12:00')));
    // Auckland is UTC+12 in July: the month starts the previous UTC day.
    expect(timeMin).toBe('2026-06-30T12:00:00.000Z');
    expect(timeMax).toBe('2026-07-31T11:59:59.999Z');
  });

  it('lays out whole weeks from Sunday to Saturday', () => {
    const days = gridDays(new Date('2026-12-16T00:00'));
    expect(format(days[0], 'yyyy-MM-dd EEE')).toBe('2026-11-29 Sun');
    expect(format(days[days.length - 1], 'yyyy-MM-dd EEE')).toBe('2027-01-02 Sat');
    expect(days.length % 7).toBe(0);
  });
});

describe('entries', () => {
  it('puts an event at 23:30 on the last day in that day', () => {
    const entries = mergeEntries([stored('late', '2026-12-31T23:30', '2027-01-01T00:30')], []);
    expect(entriesOn(new Date(2026, 11, 31), entries).map((e) => e.id)).toEqual(['late']);
    expect(entriesOn(new Date(2027, 0, 1), entries)).toEqual([]);
  });

  it('shows an all-day Google event on its named day, whatever the zone', () => {
    const entries = mergeEntries([], [google('may', '2026-05-01')]);
    expect(entriesOn(new Date(2026, 4, 1), entries).map((e) => e.id)).toEqual(['gcal-may']);
    expect(parseGoogleTime('2026-05-01')?.getHours()).toBe(0);
  });

  it('sorts by start, stored before Google on a tie, and names an untitled Google event', () => {
    const entries = mergeEntries(
      [stored('b', '2026-05-02T10:00'), stored('a', '2026-05-01T09:00')],
      [google('g', new Date(2026, 4, 2, 10, 0).toISOString(), '')],
    );
    expect(entries.map((e) => [e.id, e.title])).toEqual([['a', 'a'], ['b', 'b'], ['gcal-g', 'Untitled']]);
  });

  it.each([
    ['2026-05-01T10:00', '2026-05-01T10:00', true],
    ['2026-05-01T10:00', '2026-05-01T11:00', true],
    ['2026-05-01T10:00', '2026-05-01T09:59', false],
    ['', '2026-05-01T09:59', false],
  ])('an event from %s to %s may be created: %s', (start, end, ok) => {
    expect(eventTimesValid(start, end)).toBe(ok);
  });
});
