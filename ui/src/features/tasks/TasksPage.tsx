import { useEffect, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { FolderPlus, Kanban, List, Plus, Table2 } from 'lucide-react';
import {
  useCompleteTask, useCreateTask, useCreateTaskList, useReorderTask, useTaskLists, useTaskStatuses, useTasks,
} from '@/hooks/commands';
import { safeColor } from '@/lib/colors';
import { cn } from '@/lib/cn';
import type { Task } from '@/lib/types';
import { Button, Input, Separator } from '@/components/ui';
import { Field, FormDialog, useOpenedWith } from '@/components/form';
import { DEFAULT_LIST_STATUSES, tasksOfList } from './taskModel';
import { StatusBadge, TaskBoard, TaskStatusList, TaskTable } from './TaskViews';
import { TaskDetailSheet } from './TaskDetailSheet';

type View = 'kanban' | 'list' | 'table';
const ALL_TASKS = { parentId: 'all' } as const;

function CreateTaskListDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (o: boolean) => void }) {
  const [name, setName] = useState('');
  const create = useCreateTaskList();
  // "Cancel" keeps the name for the next opening; a discarded close goes back to what it opened with.
  const typed = useOpenedWith(open, name);

  async function submit() {
    const trimmed = name.trim();
    if (!trimmed || create.isPending) return;
    try {
      await create.mutateAsync({ name: trimmed });
      setName('');
      onOpenChange(false);
    } catch {
      // Stays open with the name; the error shows above the buttons.
    }
  }

  return (
    <FormDialog
      title="Create List"
      open={open}
      onOpenChange={(o) => { if (o) create.reset(); onOpenChange(o); }}
      unsaved={typed.unsaved}
      onDiscard={() => setName(typed.openedWith)}
      onSubmit={() => void submit()}
      error={create.error ? String(create.error) : null}
      submitLabel="Create"
      cancelLabel="Cancel"
      disabled={name.trim() === '' || create.isPending}
    >
      <Field id="list-name" label="Name *">
        <Input id="list-name" autoFocus placeholder="Your list or project name" value={name}
          onChange={(e) => setName(e.target.value)} />
      </Field>
      <Separator />
      <div className="space-y-2">
        <h3 className="font-medium">Default Setup</h3>
        <p className="text-sm text-muted-foreground">Your list will be created with these default statuses:</p>
        <div className="flex flex-wrap gap-2">
          {DEFAULT_LIST_STATUSES.map((s) => <StatusBadge key={s.name} name={s.name} color={s.color} />)}
        </div>
        <p className="text-sm text-muted-foreground">You can customize statuses after creating the list.</p>
      </div>
    </FormDialog>
  );
}

const VIEWS: Array<{ value: View; label: string; icon: typeof Kanban }> = [
  { value: 'kanban', label: 'Board', icon: Kanban },
  { value: 'list', label: 'List', icon: List },
  { value: 'table', label: 'Table', icon: Table2 },
];

export function TasksPage() {
  const lists = useTaskLists();
  const [chosen, setChosen] = useState<string | null>(null);
  const [view, setView] = useState<View>('kanban');
  const [dialog, setDialog] = useState(false);
  const [sheetTask, setSheetTask] = useState<Task | null>(null);
  const [sheetOpen, setSheetOpen] = useState(false);

  const allLists = lists.data ?? [];
  const selected = allLists.find((l) => l.id === chosen) ?? allLists[0] ?? null;
  const statuses = useTaskStatuses(selected?.id ?? null);
  const tasks = useTasks(ALL_TASKS);
  const reorder = useReorderTask();
  const create = useCreateTask();
  const complete = useCompleteTask();

  // Without a list the status read creates "General" for the workspace: fetch the lists again so it shows.
  const client = useQueryClient();
  const seededWithoutList = lists.isSuccess && allLists.length === 0 && statuses.isSuccess && (statuses.data ?? []).length > 0;
  useEffect(() => {
    if (seededWithoutList) void client.invalidateQueries({ queryKey: ['task-lists'] });
  }, [seededWithoutList, client]);

  const shown = tasksOfList(tasks.data ?? [], selected?.id ?? null);
  const statusList = statuses.data ?? [];
  const open = (t: Task) => { setSheetTask(t); setSheetOpen(true); };
  // Focus goes back to the card or row of the sheet's task (it may have moved column meanwhile),
  // or to the views when the task is gone.
  const views = useRef<HTMLElement>(null);
  const returnFocus = () => {
    const id = sheetTask?.id;
    const item = id ? views.current?.querySelector<HTMLElement>(`[data-task="${CSS.escape(id)}"]`) : null;
    const target = item && item.tabIndex < 0 ? item.querySelector<HTMLElement>('button, [tabindex="0"]') : item;
    return target ?? views.current;
  };
  const onComplete = (id: string) => complete.mutate(id);

  let body;
  if (!selected) {
    body = (
      <div className="flex flex-col items-center gap-3 py-20 text-center">
        <FolderPlus className="size-12 text-muted-foreground" />
        <h2 className="text-lg font-semibold">No lists yet</h2>
        <p className="text-sm text-muted-foreground">Create a list to start organizing your tasks</p>
        <Button onClick={() => setDialog(true)}><Plus /> Create List</Button>
      </div>
    );
  } else if (tasks.isLoading) {
    body = <p className="text-sm text-muted-foreground">Loading...</p>;
  } else if (view === 'kanban') {
    body = (
      <TaskBoard tasks={shown} statuses={statusList} onOpen={open}
        onMove={(id, statusId) => reorder.mutate({ id, sortOrder: 0, statusId })}
        onQuickAdd={(title, statusId) => create.mutate({ title, status_id: statusId, priority: 'medium', list_id: selected.id })} />
    );
  } else if (view === 'list') {
    body = <TaskStatusList tasks={shown} statuses={statusList} onOpen={open} onComplete={onComplete} />;
  } else {
    body = <TaskTable tasks={shown} onOpen={open} onComplete={onComplete} />;
  }

  const failure = reorder.error ?? create.error ?? complete.error;
  return (
    <div className="flex gap-6">
      <aside className="w-56 shrink-0 space-y-2">
        <div className="flex items-center justify-between">
          <h2 className="text-sm font-semibold">Lists</h2>
          <Button variant="ghost" size="icon-xs" aria-label="Create list" onClick={() => setDialog(true)}><Plus /></Button>
        </div>
        {allLists.length === 0 ? (
          <p className="text-sm text-muted-foreground">No lists yet</p>
        ) : (
          <ul className="space-y-1">
            {allLists.map((l) => (
              <li key={l.id}>
                <button type="button" data-list={l.id} onClick={() => setChosen(l.id)}
                  className={cn('flex w-full cursor-pointer items-center gap-2 rounded-md px-2 py-1.5 text-sm hover:bg-muted',
                    selected?.id === l.id && 'bg-muted font-medium')}>
                  <List className="size-4" style={{ color: safeColor(l.color) }} />
                  <span className="truncate" title={l.name}>{l.name}</span>
                  <span className="ml-auto text-xs text-muted-foreground">{l.task_count ?? 0}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </aside>
      <section ref={views} tabIndex={-1} className="min-w-0 flex-1 space-y-4 outline-none">
        <div className="flex items-start justify-between gap-4">
          <div>
            <h1 className="text-2xl font-bold">{selected?.name ?? 'Tasks'}</h1>
            {selected?.description && <p className="text-sm text-muted-foreground">{selected.description}</p>}
          </div>
          <div className="flex items-center gap-1 rounded-md border p-0.5">
            {VIEWS.map(({ value, label, icon: Icon }) => (
              <Button key={value} variant={view === value ? 'secondary' : 'ghost'} size="icon-sm" aria-label={label + ' view'}
                aria-pressed={view === value} onClick={() => setView(value)}>
                <Icon />
              </Button>
            ))}
          </div>
        </div>
        <div className="flex gap-4 border-b text-sm">
          {(['list', 'kanban', 'table'] as const).map((v) => (
            <button key={v} type="button" onClick={() => setView(v)}
              className={cn('cursor-pointer pb-2', view === v ? 'border-b-2 border-primary font-medium' : 'text-muted-foreground')}>
              {v === 'list' ? 'List' : v === 'kanban' ? 'Board' : 'Table'}
            </button>
          ))}
        </div>
        {failure && <p role="alert" className="text-sm text-destructive">{String(failure)}</p>}
        {body}
      </section>
      <CreateTaskListDialog open={dialog} onOpenChange={setDialog} />
      <TaskDetailSheet task={sheetTask} open={sheetOpen} onOpenChange={setSheetOpen} statuses={statusList}
        returnFocus={returnFocus} />
    </div>
  );
}

