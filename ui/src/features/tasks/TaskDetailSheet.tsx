import { useEffect, useRef, useState } from 'react';
import { Check, CheckCircle2, Circle, Plus, Trash2 } from 'lucide-react';
import { useCompleteTask, useCreateTask, useDeleteTask, useSubtasks, useTeamMembers, useUpdateTask } from '@/hooks/commands';
import { safeColor } from '@/lib/colors';
import { useAuthStore } from '@/lib/stores';
import { cn } from '@/lib/cn';
import type { Task, TaskInput, TaskStatus } from '@/lib/types';
import {
  Button, Input, Label, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Textarea,
} from '@/components/ui';
import { PanelSheet, useOpenedWith } from '@/components/form';
import { TASK_PRIORITIES, assigneeChoices, statusWordForGroup, taskInput } from './taskModel';

const TEXT_PAUSE_MS = 500;
const UNASSIGNED = '__unassigned__';

/** The subtask field, and the titles whose create failed while something new was typed there. */
interface SubtaskDraft {
  typed: string;
  failed: string[];
}

const NO_SUBTASK_DRAFT: SubtaskDraft = { typed: '', failed: [] };

interface SheetProps {
  task: Task | null;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  statuses: readonly TaskStatus[];
  /** Where focus goes once the sheet has closed. */
  returnFocus?: () => HTMLElement | null | undefined;
}

export function TaskDetailSheet({ task, open, onOpenChange, statuses, returnFocus }: SheetProps) {
  const [copy, setCopy] = useState<Task | null>(task);
  const [draft, setDraft] = useState<SubtaskDraft>(NO_SUBTASK_DRAFT);
  const [error, setError] = useState<string | null>(null);
  const update = useUpdateTask();
  const complete = useCompleteTask();
  const remove = useDeleteTask();
  const create = useCreateTask();
  const subtasks = useSubtasks(open ? task?.id : null);
  const members = useTeamMembers();
  const me = useAuthStore((s) => s.user);
  const textTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const pending = useRef<Task | null>(null);
  // The title last stored: a title cleared in the sheet is never sent, and other changes made
  // meanwhile go out with this one.
  const storedTitle = useRef(task?.title ?? '');
  const subtaskQueue = useRef<Promise<unknown>>(Promise.resolve());
  // The task shown: an answer that comes after another task was opened is not this sheet's.
  const shownId = useRef(task?.id);
  // Every other field is stored as it changes: only subtasks not yet added are unsaved typing.
  const typed = useOpenedWith(open, draft);

  useEffect(() => {
    setCopy(task);
    setError(null);
    setDraft(NO_SUBTASK_DRAFT);
    storedTitle.current = task?.title ?? '';
    shownId.current = task?.id;
  }, [task]);

  function send(next: Task) {
    const title = next.title.trim() === '' ? storedTitle.current : next.title;
    storedTitle.current = title;
    update.mutate({ id: next.id, data: taskInput({ ...next, title }) }, { onError: (e) => setError(String(e)) });
  }

  // Typing waits for a pause (or leaving the field) before it is sent; every other field is sent at once.
  function flushText() {
    clearTimeout(textTimer.current);
    if (pending.current) {
      const next = pending.current;
      pending.current = null;
      send(next);
    }
  }

  useEffect(() => () => flushText(), []); // eslint-disable-line react-hooks/exhaustive-deps

  if (!copy) return null;
  const current = copy;

  function change(patch: Partial<Task>, text = false) {
    const next = { ...current, ...patch };
    setCopy(next);
    if (patch.title !== undefined && patch.title.trim() === '') {
      // Refused as on quick add: nothing is sent until the title has a word again.
      pending.current = null;
      clearTimeout(textTimer.current);
      return;
    }
    if (text) {
      pending.current = next;
      clearTimeout(textTimer.current);
      textTimer.current = setTimeout(flushText, TEXT_PAUSE_MS);
    } else {
      pending.current = null;
      clearTimeout(textTimer.current);
      send(next);
    }
  }

  async function act(action: () => Promise<unknown>) {
    flushText();
    setError(null);
    try {
      await action();
      onOpenChange(false);
    } catch (e) {
      setError(String(e));
    }
  }

  // Creates go out one after another, so the subtasks keep the order they were typed in.
  function sendSubtask(title: string) {
    const input: TaskInput = { title, parent_id: current.id, status_id: current.status_id, priority: 'medium' };
    subtaskQueue.current = subtaskQueue.current.then(() =>
      create.mutateAsync(input).catch((e: unknown) => {
        if (shownId.current !== input.parent_id) return;
        setError(String(e));
        // A title that did not make it goes back into an empty field; with something new typed
        // there, it waits under the field to be tried again.
        setDraft((d) => (d.typed.trim() === '' ? { ...d, typed: title } : { ...d, failed: [...d.failed, title] }));
      }),
    );
  }

  // The field is cleared at Enter, so what is typed while the create is answered belongs to the
  // next subtask.
  function addSubtask() {
    const title = draft.typed;
    if (title.trim() === '') return;
    setDraft((d) => ({ ...d, typed: '' }));
    sendSubtask(title);
  }

  function retrySubtask(index: number) {
    const title = draft.failed[index];
    setDraft((d) => ({ ...d, failed: d.failed.filter((_, i) => i !== index) }));
    setError(null);
    sendSubtask(title);
  }

  const assignees = assigneeChoices(me, members.data ?? [], current);
  const titleMissing = current.title.trim() === '';
  const subs = subtasks.data ?? [];

  return (
    <PanelSheet
      title="Task"
      titleHidden
      heading={
        <>
          <Input aria-label="Title" className="border-none text-xl font-semibold shadow-none" value={current.title}
            aria-invalid={titleMissing || undefined}
            onChange={(e) => change({ title: e.target.value }, true)}
            onBlur={() => {
              flushText();
              if (titleMissing) setCopy({ ...current, title: storedTitle.current });
            }} />
          {titleMissing && <p role="alert" className="text-sm text-destructive">A task needs a title.</p>}
        </>
      }
      open={open}
      onOpenChange={(o) => {
        if (!o) {
          flushText();
          if (titleMissing) setCopy({ ...current, title: storedTitle.current });
        }
        onOpenChange(o);
      }}
      unsaved={typed.unsaved}
      onDiscard={() => setDraft(typed.openedWith)}
      className="w-full sm:max-w-xl"
      slot="task-sheet"
      returnFocus={returnFocus}
      footer={
        <>
          {error && <p role="alert" className="text-sm break-words text-destructive">{error}</p>}
          <div className="flex gap-2">
            {current.status !== 'done' && (
              <Button disabled={complete.isPending} onClick={() => act(() => complete.mutateAsync(current.id))}>
                <Check /> Complete
              </Button>
            )}
            <Button variant="destructive" disabled={remove.isPending} onClick={() => act(() => remove.mutateAsync(current.id))}>
              <Trash2 /> Delete
            </Button>
          </div>
        </>
      }
    >
        <div className="grid gap-4">
          <div className="grid grid-cols-2 gap-4">
            <div className="grid gap-2">
              <Label>Status</Label>
              <Select value={current.status_id ?? ''} onValueChange={(v) => {
                const s = statuses.find((x) => x.id === v);
                change({ status_id: v, status: statusWordForGroup(s?.group_name) });
              }}>
                <SelectTrigger className="w-full" aria-label="Status"><SelectValue placeholder="Select status" /></SelectTrigger>
                <SelectContent>
                  {statuses.map((s) => (
                    <SelectItem key={s.id} value={s.id}>
                      <span className="size-2 rounded-full" style={{ backgroundColor: safeColor(s.color) }} />
                      {s.name}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
            <div className="grid gap-2">
              <Label>Priority</Label>
              <Select value={current.priority} onValueChange={(v) => change({ priority: v })}>
                <SelectTrigger className="w-full" aria-label="Priority"><SelectValue /></SelectTrigger>
                <SelectContent>
                  {TASK_PRIORITIES.map((p) => <SelectItem key={p.value} value={p.value}>{p.label}</SelectItem>)}
                </SelectContent>
              </Select>
            </div>
            <div className="grid gap-2">
              <Label>Assignee</Label>
              <Select value={assignees.value ?? UNASSIGNED}
                onValueChange={(v) => change({ assignee_id: v === UNASSIGNED ? null : v })}>
                <SelectTrigger className="w-full" aria-label="Assignee"><SelectValue /></SelectTrigger>
                <SelectContent>
                  <SelectItem value={UNASSIGNED}>Unassigned</SelectItem>
                  {assignees.choices.map(([key, name]) => <SelectItem key={key} value={key}>{name}</SelectItem>)}
                </SelectContent>
              </Select>
            </div>
            <div className="grid gap-2">
              <Label htmlFor="task-due">Due Date</Label>
              <Input id="task-due" type="date" value={current.due_date ?? ''}
                onChange={(e) => change({ due_date: e.target.value === '' ? null : e.target.value })} />
            </div>
          </div>
          <div className="grid gap-2">
            <Label htmlFor="task-description">Description</Label>
            <Textarea id="task-description" rows={4} placeholder="Add a description..." value={current.description ?? ''}
              onChange={(e) => change({ description: e.target.value === '' ? null : e.target.value }, true)} onBlur={flushText} />
          </div>
          <div className="grid gap-2" data-slot="subtasks">
            <Label>Subtasks ({subs.length})</Label>
            {subs.map((s) => (
              <div key={s.id} className="flex items-center gap-2" data-subtask={s.id}>
                <button type="button" className="cursor-pointer" aria-label="Complete subtask"
                  onClick={() => complete.mutate(s.id, { onError: (e) => setError(String(e)) })}>
                  {s.status === 'done' ? <CheckCircle2 className="size-4 text-green-600" /> : <Circle className="size-4 text-muted-foreground" />}
                </button>
                <span className={cn('min-w-0 flex-1 break-words text-sm', s.status === 'done' && 'text-muted-foreground line-through')}>{s.title}</span>
              </div>
            ))}
            <div className="flex gap-2">
              <Input placeholder="Add subtask..." value={draft.typed}
                onChange={(e) => { const value = e.target.value; setDraft((d) => ({ ...d, typed: value })); }}
                onKeyDown={(e) => { if (e.key === 'Enter') addSubtask(); }} />
              <Button variant="outline" size="icon" aria-label="Add subtask" onClick={addSubtask}><Plus /></Button>
            </div>
            {draft.failed.map((title, i) => (
              <div key={i} className="flex items-center gap-2 text-sm" data-subtask-failed>
                <span className="min-w-0 flex-1 break-words text-destructive">Not added: {title}</span>
                <Button variant="outline" size="xs" onClick={() => retrySubtask(i)}>Try Again</Button>
              </div>
            ))}
          </div>
        </div>
    </PanelSheet>
  );
}
