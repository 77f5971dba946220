import type { Task, TaskInput, TaskStatus, TeamMember, User } from '@/lib/types';

export const TASK_PRIORITIES = [
  { value: 'low', label: 'Low' },
  { value: 'medium', label: 'Medium' },
  { value: 'high', label: 'High' },
  { value: 'urgent', label: 'Urgent' },
] as const;

const PRIORITY_BADGES: Record<string, string> = {
  urgent: 'bg-red-500/20 text-red-700',
  high: 'bg-orange-500/20 text-orange-700',
  medium: 'bg-blue-500/20 text-blue-700',
  low: 'bg-gray-500/20 text-gray-600',
  none: 'bg-gray-500/10 text-gray-700',
};

/** The badge classes of a priority; an unknown value looks like "medium". */
export function priorityBadge(priority: string | null | undefined): string {
  return PRIORITY_BADGES[priority ?? ''] ?? PRIORITY_BADGES.medium;
}

/** The status word that goes with a status's group, as a board move sets it. */
export function statusWordForGroup(group: string | null | undefined): string {
  switch (group) {
    case 'backlog': return 'backlog';
    case 'unstarted': return 'todo';
    case 'started': return 'in_progress';
    case 'completed': return 'done';
    case 'cancelled': return 'cancelled';
    default: return 'todo';
  }
}

export const DEFAULT_LIST_STATUSES = [
  { name: 'Backlog', color: '#6b7280' },
  { name: 'Todo', color: '#3b82f6' },
  { name: 'In Progress', color: '#f59e0b' },
  { name: 'Done', color: '#22c55e' },
  { name: 'Cancelled', color: '#ef4444' },
] as const;

/** The tasks the views show: those of the selected list, in the order received. */
export function tasksOfList(tasks: readonly Task[], listId: string | null): Task[] {
  return listId ? tasks.filter((t) => t.list_id === listId) : [];
}

export function tasksByStatus(tasks: readonly Task[], statuses: readonly TaskStatus[]): Map<string, Task[]> {
  const groups = new Map<string, Task[]>(statuses.map((s) => [s.id, []]));
  for (const t of tasks) if (t.status_id && groups.has(t.status_id)) groups.get(t.status_id)!.push(t);
  return groups;
}

/** The sheet's copy of a task as the update input (fields TaskInput does not know are left out). */
export function taskInput(t: Task): TaskInput {
  return {
    title: t.title, description: t.description, status: t.status, priority: t.priority, due_date: t.due_date,
    entity_type: t.entity_type, entity_id: t.entity_id, assignee_id: t.assignee_id, parent_id: t.parent_id,
    status_id: t.status_id, estimate: t.estimate, list_id: t.list_id,
  };
}

/**
 * The people a task can be assigned to, each once under their own name, and which of them the task
 * names. A member who has joined is chosen by their user id; one added by name who has not joined
 * yet by their member row's id, which names them once they join, so the task follows them. The
 * signed-in user can always be chosen (a workspace without member rows), and a stored assignee no
 * list knows keeps its name.
 */
export function assigneeChoices(
  me: Pick<User, 'id' | 'username' | 'display_name'> | null | undefined,
  members: readonly Pick<TeamMember, 'id' | 'user_id' | 'display_name'>[],
  task: Pick<Task, 'assignee_id' | 'assignee_name'>,
): { choices: [string, string][]; value: string | null } {
  const choices = new Map<string, string>();
  if (me) choices.set(me.id, me.display_name || me.username);
  for (const m of members) choices.set(m.user_id ?? m.id, m.display_name);
  // A task given to a member before they joined names their row, which now names them.
  const joined = members.find((m) => m.id === task.assignee_id && m.user_id !== null);
  const value = joined ? joined.user_id : task.assignee_id;
  if (value && !choices.has(value)) choices.set(value, task.assignee_name ?? value);
  return { choices: [...choices], value };
}
