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
import { PanelSheet } from '@/components/form';
import { TASK_PRIORITIES, assigneeChoices, statusWordForGroup, taskInput } from './taskModel';

const TEXT_PAUSE_MS = 500;
const UNASSIGNED = '__unassigned__';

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
  const [subtask, setSubtask] = useState('');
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

  useEffect(() => {
    setCopy(task);
    setError(null);
    setSubtask('');
    storedTitle.current = task?.title ?? '';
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

  // The field is cleared at Enter, so what is typed while the create is answered belongs to the
  // next subtask. Creates go out one after another, so the subtasks keep the order they were typed in.
  function addSubtask() {
    const title = subtask;
    if (title.trim() === '') return;
    setSubtask('');
    const input: TaskInput = { title, parent_id: current.id, status_id: current.status_id, priority: 'medium' };
    subtaskQueue.current = subtaskQueue.current.then(() =>
      create.mutateAsync(input).catch((e: unknown) => {
        setError(String(e));
        // A title that did not make it goes back into the field, unless something new is typed there.
        setSubtask((typed) => (typed.trim() === '' ? title : typed));
      }),
    );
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
                <span className={cn('text-sm', s.status === 'done' && 'text-muted-foreground line-through')}>{s.title}</span>
              </div>
            ))}
            <div className="flex gap-2">
              <Input placeholder="Add subtask..." value={subtask} onChange={(e) => setSubtask(e.target.value)}
                onKeyDown={(e) => { if (e.key === 'Enter') addSubtask(); }} />
              <Button variant="outline" size="icon" aria-label="Add subtask" onClick={addSubtask}><Plus /></Button>
            </div>
          </div>
        </div>
    </PanelSheet>
  );
}
