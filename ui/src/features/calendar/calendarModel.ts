import { eachDayOfInterval, endOfMonth, endOfWeek, format, isSameDay, startOfMonth, startOfWeek } from 'date-fns';
import type { CalendarEvent, GcalEvent } from '@/lib/types';

// The month view merges the events stored here with the connected Google
// calendar's. Stored times are local wall-clock texts ("yyyy-MM-dd'T'HH:mm");
// Google's are instants, or a date for an all-day event, which names a day.

export interface CalendarEntry {
  id: string;
  title: string;
  start: Date | null;
  end: Date | null;
  location: string | null;
  description: string | null;
  source: 'local' | 'google';
  htmlLink?: string | null;
}

export interface MonthBounds {
  first: Date;
  last: Date;
}

export function monthBounds(shown: Date): MonthBounds {
  const first = startOfMonth(shown);
  const last = endOfMonth(shown); // 23:59:59.999 on the last day, local time
  return { first, last };
}

/** Arguments of the stored-event read: every event starting up to the last minute of the month. */
export function storedEventRange({ first, last }: MonthBounds): { start: string; end: string } {
  return { start: format(first, 'yyyy-MM-dd'), end: format(last, "yyyy-MM-dd'T'HH:mm") };
}

/** The month as the two UTC instants Google is asked for. */
export function googleRange({ first, last }: MonthBounds): { timeMin: string; timeMax: string } {
  return { timeMin: first.toISOString(), timeMax: last.toISOString() };
}

const LOCAL_TIME = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2}))?/;
const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** A stored local time text as that local moment; null when unreadable. */
export function parseLocalTime(text: string | null | undefined): Date | null {
  const m = LOCAL_TIME.exec(text ?? '');
  if (!m) return null;
  const d = new Date(+m[1], +m[2] - 1, +m[3], m[4] ? +m[4] : 0, m[5] ? +m[5] : 0);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** A Google time: an instant, or for a bare date the local midnight that begins that day. */
export function parseGoogleTime(text: string | null | undefined): Date | null {
  const t = text ?? '';
  const day = DATE_ONLY.exec(t);
  if (day) return new Date(+day[1], +day[2] - 1, +day[3]);
  if (t === '') return null;
  const d = new Date(t);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function fromStored(e: CalendarEvent): CalendarEntry {
  return {
    id: e.id, title: e.title, start: parseLocalTime(e.start_time), end: parseLocalTime(e.end_time),
    location: e.location, description: e.description, source: 'local',
  };
}

export function fromGoogle(e: GcalEvent): CalendarEntry {
  return {
    id: 'gcal-' + e.id, title: e.summary || 'Untitled', start: parseGoogleTime(e.start), end: parseGoogleTime(e.end),
    location: e.location, description: e.description, source: 'google', htmlLink: e.html_link,
  };
}

/** Stored then Google entries, by start; equal starts keep that order. Unreadable starts go last. */
export function mergeEntries(stored: readonly CalendarEvent[], google: readonly GcalEvent[]): CalendarEntry[] {
  const all = [...stored.map(fromStored), ...google.map(fromGoogle)];
  const key = (e: CalendarEntry) => e.start?.getTime() ?? Number.POSITIVE_INFINITY;
  return all.map((e, i) => ({ e, i })).sort((a, b) => key(a.e) - key(b.e) || a.i - b.i).map((x) => x.e);
}

/** Every day from the Sunday on or before the 1st to the Saturday on or after the last day. */
export function gridDays(shown: Date): Date[] {
  const { first, last } = monthBounds(shown);
  return eachDayOfInterval({ start: startOfWeek(first), end: endOfWeek(last) });
}

/** The entries that start on a day (an entry spanning days shows on its first only). */
export function entriesOn(day: Date, entries: readonly CalendarEntry[]): CalendarEntry[] {
  return entries.filter((e) => e.start !== null && isSameDay(e.start, day));
}

/** An event may not end before it starts; both texts must be readable. */
export function eventTimesValid(start: string, end: string): boolean {
  const s = parseLocalTime(start);
  const e = parseLocalTime(end);
  return s !== null && e !== null && e.getTime() >= s.getTime();
}
