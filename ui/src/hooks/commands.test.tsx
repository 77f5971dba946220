import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook, waitFor } from '@testing-library/react';
import { answers, callsOf, calls, resetFakeBridge, withQueryClient } from '@/test/fakeBridge';
import { useAuthStore, useWorkspaceStore } from '@/lib/stores';
import * as H from './commands';

vi.mock('@/lib/bridge', async () => (await import('@/test/fakeBridge')).fakeBridgeModule());

const U = 'user-1';
const W = 'ws-1';

function signIn(workspace: string | null = W) {
  useAuthStore.setState({ sessionId: 's', user: { id: U, username: 'ann', display_name: 'Ann' }, isAuthenticated: true });
  useWorkspaceStore.setState({ activeWorkspaceId: workspace, activeWorkspaceName: workspace ? 'Main' : null });
}

beforeEach(() => {
  resetFakeBridge();
  signIn();
});

afterEach(() => {
  useAuthStore.setState({ sessionId: null, user: null, isAuthenticated: false });
  useWorkspaceStore.setState({ activeWorkspaceId: null, activeWorkspaceName: null });
});

describe('reads', () => {
  it('workspace-or-default reads send "default" but key on the active id without a workspace', async () => {
    signIn(null);
    answers.set('list_products', []);
    answers.set('seed_task_statuses', []);
    const { client, wrapper } = withQueryClient();
    renderHook(() => [H.useProducts(), H.useTaskStatuses()], { wrapper });
    await waitFor(() => expect(calls).toHaveLength(2));
    expect(callsOf('list_products')[0]).toEqual({ workspaceId: 'default' });
    expect(callsOf('seed_task_statuses')[0]).toEqual({ workspaceId: 'default', listId: null });
    const keys = client.getQueryCache().getAll().map((q) => q.queryKey);
    expect(keys).toContainEqual(['products', null]);
    expect(keys).toContainEqual(['task-statuses', null, null]);
  });

  it('makes no call for a read whose id is still empty', async () => {
    const { wrapper } = withQueryClient();
    renderHook(() => [H.useContact(''), H.useDeal(undefined), H.useGmailThreads(''), H.useContactPhones(null)], { wrapper });
    await new Promise((r) => setTimeout(r, 20));
    expect(calls).toHaveLength(0);
  });

  it('a workspace switch changes the key and fetches that workspace', async () => {
    answers.set('list_contacts', (a: Record<string, unknown>) => [{ id: String(a.workspaceId) }]);
    const { wrapper } = withQueryClient();
    const { result } = renderHook(() => H.useContacts(), { wrapper });
    await waitFor(() => expect(result.current.data).toEqual([{ id: W }]));
    act(() => useWorkspaceStore.getState().setActiveWorkspace('ws-2', 'Other'));
    await waitFor(() => expect(result.current.data).toEqual([{ id: 'ws-2' }]));
    expect(callsOf('list_contacts').map((a) => a.workspaceId)).toEqual([W, 'ws-2']);
  });

  it('useWorkspaces fills an empty active workspace with the first one and never replaces a stored one', async () => {
    answers.set('list_user_workspaces', [{ id: 'a', name: 'First' }, { id: 'b', name: 'Second' }]);
    signIn(null);
    const first = withQueryClient();
    const r1 = renderHook(() => H.useWorkspaces(), { wrapper: first.wrapper });
    await waitFor(() => expect(useWorkspaceStore.getState().activeWorkspaceId).toBe('a'));
    expect(useWorkspaceStore.getState().activeWorkspaceName).toBe('First');
    r1.unmount();

    signIn('b');
    const second = withQueryClient();
    const r2 = renderHook(() => H.useWorkspaces(), { wrapper: second.wrapper });
    await waitFor(() => expect(r2.result.current.data).toHaveLength(2));
    expect(useWorkspaceStore.getState().activeWorkspaceId).toBe('b');
  });

  it('a failed read keeps its error text and is not retried', async () => {
    answers.set('get_deal', () => Promise.reject('Query returned no rows'));
    const { wrapper } = withQueryClient();
    const { result } = renderHook(() => H.useDeal('gone'), { wrapper });
    await waitFor(() => expect(result.current.error).toBe('Query returned no rows'));
    expect(callsOf('get_deal')).toHaveLength(1);
  });
});

describe('writes', () => {
  it('a failed write hands its text to the caller and marks nothing', async () => {
    answers.set('create_contact', () => Promise.reject('FOREIGN KEY constraint failed'));
    const { client, wrapper } = withQueryClient();
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    const { result } = renderHook(H.useCreateContact, { wrapper });
    const reason = await act(() => result.current.mutateAsync({ first_name: 'a', last_name: 'b' }).catch((e: unknown) => e));
    expect(reason).toBe('FOREIGN KEY constraint failed');
    expect(invalidate).not.toHaveBeenCalled();
  });

  it('a write sends an empty user id when nobody is signed in', async () => {
    useAuthStore.setState({ user: null, isAuthenticated: false });
    answers.set('create_workspace', { id: 'w', name: 'n' });
    const { wrapper } = withQueryClient();
    const { result } = renderHook(H.useCreateWorkspace, { wrapper });
    await act(() => result.current.mutateAsync('n'));
    expect(callsOf('create_workspace')).toEqual([{ name: 'n', userId: '' }]);
  });
});
