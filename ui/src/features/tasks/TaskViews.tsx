import { useState } from 'react';
import { Calendar, CheckCircle2, Circle, Plus, User } from 'lucide-react';
import { formatDay } from '@/lib/format';
import { safeColor, withAlpha } from '@/lib/colors';
import { cn } from '@/lib/cn';
import type { Task, TaskStatus } from '@/lib/types';
import { Badge, Button, Input } from '@/components/ui';
import { DataTable, type ColumnDef } from '@/components/DataTable';
import { LongText } from '@/components/LongText';
import { priorityBadge, tasksByStatus } from './taskModel';

export function StatusBadge({ name, color }: { name: string; color: string | null | undefined }) {
  const c = safeColor(color);
  return (
    <span data-slot="status-badge" className="inline-flex items-center rounded-md border px-2 py-0.5 text-xs font-medium"
      style={{ color: c, backgroundColor: withAlpha(c, '25'), borderColor: withAlpha(c, '40') }}>
      {name}
    </span>
  );
}

export function PriorityBadge({ priority }: { priority: string }) {
  return <Badge variant="ghost" className={priorityBadge(priority)}>{priority}</Badge>;
}

function CompleteButton({ task, onComplete }: { task: Task; onComplete: (id: string) => void }) {
  const done = task.status === 'done';
  return (
    <button type="button" aria-label={done ? 'Completed' : 'Complete task'} className="cursor-pointer"
      onClick={(e) => { e.stopPropagation(); onComplete(task.id); }}>
      {done ? <CheckCircle2 className="size-4 text-green-600" /> : <Circle className="size-4 text-muted-foreground" />}
    </button>
  );
}

function TaskMeta({ task }: { task: Task }) {
  return (
    <>
      <PriorityBadge priority={task.priority} />
      {task.assignee_name && (
        <span className="flex min-w-0 max-w-48 items-center gap-1 text-xs text-muted-foreground" data-assignee>
          <User className="size-3 shrink-0" />
          <LongText text={task.assignee_name} />
        </span>
      )}
      {task.due_date && <span className="flex items-center gap-1 text-xs text-muted-foreground"><Calendar className="size-3" />{formatDay(task.due_date, 'MMM d')}</span>}
    </>
  );
}

interface BoardProps {
  tasks: readonly Task[];
  statuses: readonly TaskStatus[];
  onOpen: (task: Task) => void;
  onMove: (taskId: string, statusId: string) => void;
  onQuickAdd: (title: string, statusId: string) => void;
}

export function TaskBoard({ tasks, statuses, onOpen, onMove, onQuickAdd }: BoardProps) {
  const columns = tasksByStatus(tasks, statuses);
  const [addingIn, setAddingIn] = useState<string | null>(null);
  const [text, setText] = useState('');

  function closeQuickAdd() {
    setAddingIn(null);
    setText('');
  }

  function submit(statusId: string) {
    const title = text.trim();
    if (!title) return;
    onQuickAdd(title, statusId);
    closeQuickAdd();
  }

  return (
    <div className="flex gap-4 overflow-x-auto pb-4" data-slot="task-board">
      {statuses.map((s) => {
        const list = columns.get(s.id) ?? [];
        return (
          <div key={s.id} data-column={s.id} className="flex w-[280px] shrink-0 flex-col gap-2 rounded-lg bg-muted/40 p-2"
            onDragOver={(e) => e.preventDefault()}
            onDrop={(e) => {
              e.preventDefault();
              const id = e.dataTransfer.getData('taskId');
              if (id) onMove(id, s.id);
            }}>
            <div className="flex items-center justify-between px-1">
              <StatusBadge name={s.name.toUpperCase()} color={s.color} />
              <span className="text-xs text-muted-foreground">{list.length}</span>
            </div>
            {list.map((t) => (
              <div key={t.id} data-task={t.id} draggable role="button" tabIndex={0}
                onDragStart={(e) => e.dataTransfer.setData('taskId', t.id)}
                onClick={() => onOpen(t)} onKeyDown={(e) => { if (e.key === 'Enter') onOpen(t); }}
                className="min-w-0 cursor-pointer space-y-2 overflow-hidden rounded-md border bg-background p-3 shadow-xs hover:border-primary/50">
                <LongText text={t.title} lines={3} className="text-sm font-medium" />
                {t.description && <LongText as="p" text={t.description} lines={2} className="text-xs text-muted-foreground" />}
                <div className="flex flex-wrap items-center gap-2"><TaskMeta task={t} /></div>
              </div>
            ))}
            {addingIn === s.id ? (
              <div className="space-y-2">
                <Input autoFocus placeholder="Task name" value={text} onChange={(e) => setText(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') submit(s.id);
                    if (e.key === 'Escape') closeQuickAdd();
                  }} />
                <div className="flex gap-2">
                  <Button size="xs" onClick={() => submit(s.id)}>Add</Button>
                  <Button size="xs" variant="ghost" onClick={closeQuickAdd}>Cancel</Button>
                </div>
              </div>
            ) : (
              <Button variant="ghost" size="sm" className="justify-start text-muted-foreground"
                onClick={() => { setAddingIn(s.id); setText(''); }}>
                <Plus /> Add Task
              </Button>
            )}
          </div>
        );
      })}
    </div>
  );
}

interface ListProps {
  tasks: readonly Task[];
  statuses: readonly TaskStatus[];
  onOpen: (task: Task) => void;
  onComplete: (id: string) => void;
}

function TitleText({ task }: { task: Task }) {
  return <LongText text={task.title} lines={2} className={cn('text-sm', task.status === 'done' && 'text-muted-foreground line-through')} />;
}

export function TaskStatusList({ tasks, statuses, onOpen, onComplete }: ListProps) {
  const groups = tasksByStatus(tasks, statuses);
  return (
    <div className="space-y-6" data-slot="task-status-list">
      {statuses.map((s) => {
        const list = groups.get(s.id) ?? [];
        return (
          <section key={s.id} data-group={s.id} className="space-y-2">
            <div className="flex items-center gap-2">
              <StatusBadge name={s.name.toUpperCase()} color={s.color} />
              <span className="text-xs text-muted-foreground">{list.length}</span>
            </div>
            {list.length === 0 ? (
              <p className="px-2 text-sm text-muted-foreground">No tasks</p>
            ) : (
              list.map((t) => (
                <div key={t.id} data-task={t.id} role="button" tabIndex={0} onClick={() => onOpen(t)}
                  onKeyDown={(e) => { if (e.key === 'Enter') onOpen(t); }}
                  className="flex min-w-0 cursor-pointer items-center gap-3 rounded-md border px-3 py-2 hover:bg-muted/40">
                  <CompleteButton task={t} onComplete={onComplete} />
                  <TitleText task={t} />
                  <div className="ml-auto flex shrink-0 items-center gap-2"><TaskMeta task={t} /></div>
                </div>
              ))
            )}
          </section>
        );
      })}
    </div>
  );
}

function taskColumns(onComplete: (id: string) => void): ColumnDef<Task>[] {
  return [
    { key: '_complete', label: '', width: 44, minWidth: 44, render: (t) => <CompleteButton task={t} onComplete={onComplete} /> },
    { key: 'title', label: 'Title', width: 280, render: (t) => <TitleText task={t} /> },
    {
      key: 'status_name',
      label: 'Status',
      width: 150,
      render: (t) => (
        <span className="flex min-w-0 items-center gap-2 text-sm">
          <span className="size-2 shrink-0 rounded-full" style={{ backgroundColor: safeColor(t.status_color) }} />
          <LongText text={t.status_name ?? t.status} />
        </span>
      ),
    },
    { key: 'priority', label: 'Priority', width: 100, render: (t) => <PriorityBadge priority={t.priority} /> },
    { key: 'assignee_name', label: 'Assignee', width: 150, render: (t) => <LongText text={t.assignee_name ?? '-'} /> },
    { key: 'due_date', label: 'Due Date', width: 120, render: (t) => (t.due_date ? formatDay(t.due_date, 'MMM d, yyyy') : '-') },
  ];
}

export function TaskTable({ tasks, onOpen, onComplete }: Omit<ListProps, 'statuses'>) {
  return (
    <DataTable
      data={tasks}
      columns={taskColumns(onComplete)}
      getRowKey={(t) => t.id}
      onRowClick={onOpen}
      rowAttributes={(t) => ({ 'data-task': t.id })}
      empty="No tasks"
    />
  );
}
