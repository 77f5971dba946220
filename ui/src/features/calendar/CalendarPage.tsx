import { useMemo, useState } from 'react';
import { addMonths, format, isSameDay, isSameMonth } from 'date-fns';
import { ChevronLeft, ChevronRight, ExternalLink, Plus, Trash2 } from 'lucide-react';
import { useCalendarEvents, useCreateEvent, useDeleteEvent, useGcalEvents, useGoogleAuthStatus } from '@/hooks/commands';
import { openOutsideLink, webHref } from '@/lib/links';
import { toLocalInputValue } from '@/lib/format';
import { cn } from '@/lib/cn';
import {
  Badge, Button, Card, CardContent, CardHeader, CardTitle, Input, Textarea,
} from '@/components/ui';
import { Field, FormDialog, useOpenedWith } from '@/components/form';
import {
  type CalendarEntry, entriesOn, eventTimesValid, googleRange, gridDays, mergeEntries, monthBounds, storedEventRange,
} from './calendarModel';

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

function GoogleMark({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 24 24" aria-hidden="true" className={cn('size-3', className)}>
      <path fill="#4285F4" d="M23.5 12.3c0-.8-.1-1.6-.2-2.3H12v4.5h6.5a5.6 5.6 0 0 1-2.4 3.6v3h3.9c2.3-2.1 3.5-5.2 3.5-8.8z" />
      <path fill="#34A853" d="M12 24c3.2 0 6-1.1 8-2.9l-3.9-3c-1.1.7-2.5 1.2-4.1 1.2-3.1 0-5.8-2.1-6.7-5H1.3v3.1A12 12 0 0 0 12 24z" />
      <path fill="#FBBC05" d="M5.3 14.3a7.2 7.2 0 0 1 0-4.6V6.6h-4a12 12 0 0 0 0 10.8l4-3.1z" />
      <path fill="#EA4335" d="M12 4.8c1.8 0 3.3.6 4.6 1.8l3.4-3.4A12 12 0 0 0 1.3 6.6l4 3.1c.9-2.9 3.6-4.9 6.7-4.9z" />
    </svg>
  );
}

interface EventForm {
  title: string;
  start_time: string;
  end_time: string;
  location: string | null;
  description: string | null;
}

function newEventForm(now: Date): EventForm {
  const moment = toLocalInputValue(now);
  return { title: '', start_time: moment, end_time: moment, location: null, description: null };
}

function EntryTimes({ entry }: { entry: CalendarEntry }) {
  if (!entry.start) return null;
  return (
    <span>
      {format(entry.start, 'MMM d, h:mm a')}
      {entry.end && ' - ' + format(entry.end, 'h:mm a')}
    </span>
  );
}

export function CalendarPage() {
  const [shownAt] = useState(() => new Date());
  const [shown, setShown] = useState(shownAt);
  const [open, setOpen] = useState(false);
  const [form, setForm] = useState<EventForm>(() => newEventForm(shownAt));
  // The dialog keeps its fields while closed; discarded, it goes back to what it opened with.
  const typed = useOpenedWith(open, form);

  const bounds = useMemo(() => monthBounds(shown), [shown]);
  const range = storedEventRange(bounds);
  const stored = useCalendarEvents(range.start, range.end);
  const status = useGoogleAuthStatus();
  const connected = status.data?.connected === true;
  // Google is asked only while an account is connected, and always for the month shown.
  const g = googleRange(bounds);
  const google = useGcalEvents(g.timeMin, g.timeMax, connected);
  const create = useCreateEvent();
  const remove = useDeleteEvent();

  const entries = useMemo(
    () => mergeEntries(stored.data ?? [], connected && !google.isError ? google.data ?? [] : []),
    [stored.data, google.data, google.isError, connected],
  );
  const days = gridDays(shown);
  const today = new Date();
  const timesValid = eventTimesValid(form.start_time, form.end_time);

  async function submit() {
    if (form.title === '' || !timesValid || create.isPending) return;
    try {
      await create.mutateAsync({
        title: form.title, start_time: form.start_time, end_time: form.end_time,
        ...(form.location ? { location: form.location } : {}),
        ...(form.description ? { description: form.description } : {}),
      });
      setForm(newEventForm(new Date()));
      setOpen(false);
    } catch {
      // The dialog keeps its fields; the error shows under them.
    }
  }

  return (
    <div className="space-y-6">
      <div className="flex items-center justify-between">
        <div className="flex items-center gap-3">
          <h1 className="text-2xl font-bold">Calendar</h1>
          {connected && (
            <Badge variant="outline"><GoogleMark /> Google synced</Badge>
          )}
        </div>
        <Button onClick={() => { create.reset(); setOpen(true); }}>
          <Plus /> Add Event
        </Button>
      </div>

      <div className="flex items-center gap-2">
        <Button variant="outline" size="icon-sm" aria-label="Previous month" onClick={() => setShown(addMonths(shown, -1))}>
          <ChevronLeft />
        </Button>
        <h2 className="min-w-40 text-center text-lg font-semibold" data-slot="calendar-month">{format(shown, 'MMMM yyyy')}</h2>
        <Button variant="outline" size="icon-sm" aria-label="Next month" onClick={() => setShown(addMonths(shown, 1))}>
          <ChevronRight />
        </Button>
        <Button variant="outline" size="sm" onClick={() => setShown(new Date())}>Today</Button>
      </div>

      <div className="grid grid-cols-7 overflow-hidden rounded-md border" data-slot="calendar-grid">
        {WEEKDAYS.map((d) => (
          <div key={d} className="border-b bg-muted/50 px-2 py-1 text-center text-xs font-medium text-muted-foreground">{d}</div>
        ))}
        {days.map((day) => {
          const list = entriesOn(day, entries);
          return (
            <div key={day.toISOString()} data-day={format(day, 'yyyy-MM-dd')}
              className={cn('min-h-24 border-b border-r p-1', !isSameMonth(day, shown) && 'opacity-40',
                isSameDay(day, today) && 'ring-2 ring-inset ring-primary')}>
              <div className="mb-1 text-xs font-medium">{format(day, 'd')}</div>
              <div className="space-y-0.5">
                {list.slice(0, 3).map((e) => (
                  <div key={e.id} data-entry={e.id}
                    className={cn('group flex items-center gap-1 rounded px-1 text-xs',
                      e.source === 'google' ? 'bg-blue-500/15 text-blue-700' : 'bg-primary/15 text-primary')}>
                    {e.source === 'google' && <GoogleMark className="shrink-0" />}
                    <span className="truncate" title={e.title}>{e.title}</span>
                    {e.source === 'local' && (
                      <button type="button" aria-label="Delete event" onClick={() => remove.mutate(e.id)}
                        className="ml-auto hidden shrink-0 cursor-pointer group-hover:block">
                        <Trash2 className="size-3" />
                      </button>
                    )}
                  </div>
                ))}
                {list.length > 3 && <div className="px-1 text-xs text-muted-foreground">+{list.length - 3} more</div>}
              </div>
            </div>
          );
        })}
      </div>

      <Card>
        <CardHeader>
          <CardTitle>Upcoming Events</CardTitle>
        </CardHeader>
        <CardContent>
          {entries.length === 0 ? (
            <p className="text-sm text-muted-foreground">
              No events this month{!connected && ' — connect Google in Settings to see your calendar'}
            </p>
          ) : (
            <ul className="space-y-3" data-slot="upcoming-events">
              {entries.slice(0, 15).map((e) => (
                <li key={e.id} className="flex items-start gap-3">
                  <span className={cn('mt-1.5 size-2 shrink-0 rounded-full', e.source === 'google' ? 'bg-blue-500' : 'bg-primary')} />
                  <div className="min-w-0 flex-1">
                    <div className="truncate text-sm font-medium" title={e.title}>{e.title}</div>
                    <div className="text-xs text-muted-foreground"><EntryTimes entry={e} /></div>
                  </div>
                  {e.location && <span className="max-w-40 truncate text-xs text-muted-foreground" title={e.location}>{e.location}</span>}
                  {e.source === 'google' && webHref(e.htmlLink) && (
                    <Button variant="ghost" size="icon-xs" aria-label="Open in Google Calendar"
                      onClick={() => void openOutsideLink('web', e.htmlLink).catch(() => undefined)}>
                      <ExternalLink />
                    </Button>
                  )}
                  {e.source === 'google' && <Badge variant="secondary">Google</Badge>}
                </li>
              ))}
            </ul>
          )}
        </CardContent>
      </Card>

      <FormDialog
        title="New Event"
        open={open}
        onOpenChange={setOpen}
        unsaved={typed.unsaved}
        onDiscard={() => setForm(typed.openedWith)}
        onSubmit={() => void submit()}
        error={create.error ? String(create.error) : null}
        submitLabel="Create Event"
        disabled={create.isPending || form.title === '' || !timesValid}
      >
        <Field id="event-title" label="Title *">
          <Input id="event-title" value={form.title} onChange={(e) => setForm({ ...form, title: e.target.value })} />
        </Field>
        <div className="grid grid-cols-2 gap-4">
          <Field id="event-start" label="Start">
            <Input id="event-start" type="datetime-local" value={form.start_time}
              onChange={(e) => setForm({ ...form, start_time: e.target.value })} />
          </Field>
          <Field id="event-end" label="End">
            <Input id="event-end" type="datetime-local" value={form.end_time} aria-invalid={!timesValid}
              onChange={(e) => setForm({ ...form, end_time: e.target.value })} />
          </Field>
        </div>
        {!timesValid && <p className="text-xs text-destructive">The end must not be before the start</p>}
        <Field id="event-location" label="Location">
          <Input id="event-location" value={form.location ?? ''}
            onChange={(e) => setForm({ ...form, location: e.target.value === '' ? null : e.target.value })} />
        </Field>
        <Field id="event-description" label="Description">
          <Textarea id="event-description" value={form.description ?? ''}
            onChange={(e) => setForm({ ...form, description: e.target.value === '' ? null : e.target.value })} />
        </Field>
      </FormDialog>
    </div>
  );
}
