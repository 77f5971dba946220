import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { answers, callsOf, resetFakeBridge, withQueryClient } from '@/test/fakeBridge';
import { useAuthStore, useWorkspaceStore } from '@/lib/stores';
import type { Task } from '@/lib/types';
import { TaskDetailSheet } from './TaskDetailSheet';

vi.mock('@/lib/bridge', async () => (await import('@/test/fakeBridge')).fakeBridgeModule());

const task: Task = {
  id: 't1', title: 'Order paper', description: null, status: 'todo', priority: 'medium', due_date: null,
  completed_at: null, entity_type: null, entity_id: null, assignee_id: null, created_by: 'u1',
  created_at: '2026-01-01 10:00:00', updated_at: '2026-01-01 10:00:00', parent_id: null, sort_order: null,
  status_id: 's-todo', estimate: null, list_id: 'l1', assignee_name: null, status_name: 'TO DO',
  status_color: null, subtask_count: 0,
};

beforeEach(() => {
  resetFakeBridge();
  useAuthStore.setState({ sessionId: 's1', user: { id: 'u1', username: 'ann', display_name: 'Ann' }, isAuthenticated: true });
  useWorkspaceStore.setState({ activeWorkspaceId: 'w1', activeWorkspaceName: 'W' });
  answers.set('list_subtasks', []);
  answers.set('list_team_members', []);
});

/** Each create_task waits until the test answers it: resolves it with a subtask, or fails it. */
function heldCreates() {
  const held: Array<{ title: string; succeed: () => void; fail: (text: string) => void }> = [];
  answers.set('create_task', (a: Record<string, unknown>) => {
    const title = String((a.data as { title: string }).title);
    return new Promise((resolve, reject) => {
      held.push({ title, succeed: () => resolve({ ...task, id: `sub-${held.length}`, title, parent_id: 't1' }), fail: reject });
    });
  });
  return held;
}

describe('subtasks of the task sheet', () => {
  it('a failed create keeps its title: back in an empty field, or offered again beside new typing', async () => {
    const held = heldCreates();
    const onOpenChange = vi.fn();
    const { wrapper: Wrapper } = withQueryClient();
    render(<Wrapper><TaskDetailSheet task={task} open onOpenChange={onOpenChange} statuses={[]} /></Wrapper>);
    const input = (await screen.findByPlaceholderText('Add subtask...')) as HTMLInputElement;

    // Entered, then something new typed while the create is answered; the create fails.
    fireEvent.change(input, { target: { value: 'first one' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(input.value).toBe('');
    fireEvent.change(input, { target: { value: 'second o' } });
    await waitFor(() => expect(held).toHaveLength(1));
    held[0].fail('database is locked');
    expect((await screen.findByRole('alert')).textContent).toBe('database is locked');
    expect(input.value).toBe('second o');
    const offered = await screen.findByText('Not added: first one');

    // With a title waiting, a close asks; kept, the sheet still holds both.
    fireEvent.keyDown(input, { key: 'Escape' });
    await screen.findByRole('alertdialog', { name: 'Discard changes?' });
    fireEvent.click(screen.getByText('Keep Editing', { selector: 'button' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(onOpenChange).not.toHaveBeenCalled();

    // Tried again, it goes out once more and leaves the list of waiting titles when it is made.
    fireEvent.click(offered.parentElement!.querySelector('button')!);
    await waitFor(() => expect(held).toHaveLength(2));
    expect(held[1].title).toBe('first one');
    expect(screen.queryByText('Not added: first one')).toBeNull();
    held[1].succeed();

    // A create that fails while the field is empty puts its title back into the field.
    fireEvent.change(input, { target: { value: 'second one' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await waitFor(() => expect(held).toHaveLength(3));
    expect(input.value).toBe('');
    held[2].fail('disk I/O error');
    await waitFor(() => expect(input.value).toBe('second one'));
    expect(screen.queryByText(/^Not added:/)).toBeNull();
    expect(callsOf('create_task').map((c) => (c.data as { title: string }).title)).toEqual(['first one', 'first one', 'second one']);

    // Discarded, the sheet closes and the field is empty; with nothing unsent, no question.
    fireEvent.keyDown(input, { key: 'Escape' });
    fireEvent.click(await screen.findByText('Discard', { selector: 'button' }));
    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(input.value).toBe('');
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(onOpenChange).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});
