import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { Route, useLocation } from 'react-router';
import { answers, callsOf, resetFakeBridge, withQueryClient } from '@/test/fakeBridge';
import { renderRoutes } from '@/test/screens';
import { useAuthStore, useWorkspaceStore } from '@/lib/stores';
import { TooltipProvider } from '@/components/ui';
import { AppLayout } from './AppLayout';
import { SyncIndicator } from './SyncIndicator';
import { isNavActive, searchResultPath } from './nav';
import { signOut } from './signOut';

vi.mock('@/lib/bridge', async () => (await import('@/test/fakeBridge')).fakeBridgeModule());

function Probe() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}

function renderLayout(path = '/') {
  return renderRoutes(
    path,
    <Route element={<AppLayout />}>
      <Route path="*" element={<Probe />} />
    </Route>,
  );
}

beforeEach(() => {
  resetFakeBridge();
  useAuthStore.setState({ sessionId: 's1', user: { id: 'u', username: 'ann', display_name: 'Ann' }, isAuthenticated: true });
  useWorkspaceStore.setState({ activeWorkspaceId: null, activeWorkspaceName: null });
  answers.set('list_user_workspaces', []);
  answers.set('get_sync_manager_status', { mode: 'manual', registered: false, pending_outbound: 0, server_sequence: 0, last_sync: null });
});

afterEach(() => vi.useRealTimers());

describe('navigation rules', () => {
  it.each([
    ['/', '/', true],
    ['/', '/contacts', false],
    ['/contacts', '/contacts/abc', true],
    ['/contacts', '/contactsx', false],
    ['/settings', '/settings/sync', true],
    ['/settings/sync', '/settings/sync', true],
    ['/deals', '/Deals/', true],
  ])('entry %s on %s is active: %s', (to, path, active) => {
    expect(isNavActive(to, path)).toBe(active);
  });

  it.each([
    ['contact', 'c1', '/contacts/c1'],
    ['company', 'a/b', '/companies/a%2Fb'],
    ['deal', '../../settings', '/deals/..%2F..%2Fsettings'],
    ['task', 't1', '/tasks'],
    ['note', 'n1', '/notes'],
    ['invoice', 'i1', null],
    ['', 'x', null],
  ])('a %j hit %j opens %j', (type, id, path) => {
    expect(searchResultPath(type, id)).toBe(path);
  });
});

describe('search palette', () => {
  it('searches once, 200 ms after the last key, and opens a contact hit', async () => {
    answers.set('global_search', [{ entity_type: 'contact', entity_id: 'c 1', title: 'Ann Lee', snippet: '' }]);
    renderLayout('/');
    vi.useFakeTimers();
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    const input = screen.getByPlaceholderText('Search contacts, companies, deals...');
    expect(screen.getByText('Type to search...')).toBeTruthy();
    for (const text of ['A', 'An', 'Ann']) fireEvent.change(input, { target: { value: text } });
    act(() => vi.advanceTimersByTime(199));
    expect(callsOf('global_search')).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1));
    vi.useRealTimers();
    expect(callsOf('global_search')).toEqual([{ query: 'Ann', limit: 10 }]);
    fireEvent.click(await screen.findByTitle('Ann Lee'));
    await waitFor(() => expect(screen.getByTestId('path').textContent).toBe('/contacts/c%201'));
    fireEvent.keyDown(window, { key: 'k', metaKey: true });
    expect((screen.getByPlaceholderText('Search contacts, companies, deals...') as HTMLInputElement).value).toBe('');
  });

  it('calls nothing for blanks, shows "No results found." and ignores Ctrl+Shift+K', async () => {
    renderLayout('/');
    fireEvent.keyDown(window, { key: 'K', ctrlKey: true, shiftKey: true });
    expect(screen.queryByPlaceholderText('Search contacts, companies, deals...')).toBeNull();
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    fireEvent.change(screen.getByPlaceholderText('Search contacts, companies, deals...'), { target: { value: '   ' } });
    await new Promise((r) => setTimeout(r, 250));
    expect(callsOf('global_search')).toHaveLength(0);
    expect(screen.getByText('No results found.')).toBeTruthy();
  });

  it('hides a hit whose title and type do not hold the typed letters in order', async () => {
    answers.set('global_search', [
      { entity_type: 'deal', entity_id: 'd1', title: 'Big renewal', snippet: 'acme' },
      { entity_type: 'company', entity_id: 'k1', title: 'Acme Ltd', snippet: '' },
    ]);
    renderLayout('/');
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    fireEvent.change(screen.getByPlaceholderText('Search contacts, companies, deals...'), { target: { value: 'acme' } });
    await screen.findByTitle('Acme Ltd');
    expect(screen.queryByTitle('Big renewal')).toBeNull();
    expect(screen.getByText('Company')).toBeTruthy();
  });

  it('isolates each word of a title for direction, so a mark in one name cannot turn round the next', async () => {
    answers.set('global_search', [{ entity_type: 'contact', entity_id: 'c1', title: 'Evil\u202E Spoof exe.png', snippet: '' }]);
    renderLayout('/');
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    fireEvent.change(screen.getByPlaceholderText('Search contacts, companies, deals...'), { target: { value: 'evil' } });
    const title = await screen.findByTitle('Evil\u202E Spoof exe.png');
    expect(title.getAttribute('dir')).toBe('auto');
    expect([...title.querySelectorAll('bdi')].map((b) => b.textContent)).toEqual(['Evil\u202E', 'Spoof', 'exe.png']);
    expect(screen.getByText('Contact').closest('[dir]')).toBeNull();
  });

  it('a rejected search shows no hits', async () => {
    answers.set('global_search', () => Promise.reject('fts5: syntax error near "\\""'));
    renderLayout('/');
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    fireEvent.change(screen.getByPlaceholderText('Search contacts, companies, deals...'), { target: { value: '"' } });
    await waitFor(() => expect(callsOf('global_search')).toHaveLength(1));
    expect(screen.getByText('No results found.')).toBeTruthy();
  });
});

describe('sidebar', () => {
  it('reads "Dorvane" without a workspace and creates one with a trimmed name', async () => {
    answers.set('create_workspace', (a: Record<string, unknown>) => ({ id: 'w-new', name: a.name }));
    renderLayout('/contacts/abc');
    expect(screen.getByRole('link', { name: 'Contacts' }).getAttribute('data-active')).toBe('true');
    expect(screen.getByRole('link', { name: 'Dashboard' }).getAttribute('data-active')).toBeNull();
    const button = screen.getByText('Dorvane').closest('button')!;
    fireEvent.pointerDown(button, { button: 0, ctrlKey: false });
    fireEvent.click(await screen.findByText('Create New Workspace'));
    const field = await screen.findByLabelText('Workspace Name');
    fireEvent.change(field, { target: { value: '  Team  ' } });
    fireEvent.submit(field.closest('form')!);
    fireEvent.submit(field.closest('form')!);
    await waitFor(() => expect(useWorkspaceStore.getState().activeWorkspaceName).toBe('Team'));
    expect(callsOf('create_workspace')).toEqual([{ name: 'Team', userId: 'u' }]);
    await waitFor(() => expect(screen.queryByLabelText('Workspace Name')).toBeNull());
  });

  it('hides and shows the sidebar, and a cancelled create dialog keeps its text', async () => {
    renderLayout('/settings/sync');
    expect(screen.getByRole('link', { name: 'Sync' }).getAttribute('data-active')).toBe('true');
    expect(screen.getByRole('link', { name: 'Settings' }).getAttribute('data-active')).toBe('true');
    fireEvent.pointerDown(screen.getByText('Dorvane').closest('button')!, { button: 0 });
    fireEvent.click(await screen.findByText('Create New Workspace'));
    fireEvent.change(await screen.findByLabelText('Workspace Name'), { target: { value: 'Draft' } });
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByLabelText('Workspace Name')).toBeNull());
    fireEvent.pointerDown(screen.getByText('Dorvane').closest('button')!, { button: 0 });
    fireEvent.click(await screen.findByText('Create New Workspace'));
    expect(((await screen.findByLabelText('Workspace Name')) as HTMLInputElement).value).toBe('Draft');
    fireEvent.keyDown(screen.getByLabelText('Workspace Name'), { key: 'Escape' });
    await waitFor(() => expect(screen.queryByLabelText('Workspace Name')).toBeNull());

    fireEvent.click(screen.getByRole('button', { name: 'Hide Sidebar' }));
    expect(screen.queryByRole('link', { name: 'Dashboard' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show Sidebar' }));
    expect(screen.getByRole('link', { name: 'Dashboard' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Show Sidebar' })).toBeNull();
  });

  it('sign-out survives a rejected logout and forgets the session and workspace', async () => {
    answers.set('logout', () => Promise.reject('database is locked'));
    localStorage.setItem('sessionId', 's1');
    useWorkspaceStore.getState().setActiveWorkspace('w', 'W');
    await signOut();
    expect(callsOf('logout')).toEqual([{ sessionId: 's1' }]);
    expect(localStorage.length).toBe(0);
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
    expect(useWorkspaceStore.getState().activeWorkspaceId).toBeNull();
  });
});

describe('sync indicator', () => {
  function show(status: Record<string, unknown> | null) {
    answers.set('get_sync_manager_status', () => (status ? { server_sequence: 7, last_sync: null, mode: 'manual', ...status } : Promise.reject('x')));
    const { wrapper: Wrapper } = withQueryClient();
    return render(<Wrapper><TooltipProvider><SyncIndicator /></TooltipProvider></Wrapper>);
  }

  it('renders nothing before a first status', async () => {
    const { container } = show(null);
    await waitFor(() => expect(callsOf('get_sync_manager_status')).toHaveLength(1));
    expect(container.innerHTML).toBe('');
  });

  it.each([
    [{ registered: false, pending_outbound: 0 }, 'error', true],
    [{ registered: false, pending_outbound: 0, relay_configured: false, last_sync_result: { pushed: 0, pulled: 0, errors: ['off'], timestamp: '' } }, 'off', true],
    // Without a relay, operations in the log are nobody's to send: nothing reads "pending".
    [{ registered: false, pending_outbound: 4, relay_configured: false }, 'off', true],
    [{ registered: true, pending_outbound: 0, last_sync_result: { pushed: 0, pulled: 0, errors: ['401 Unauthorized'], timestamp: '' } }, 'error', false],
    [{ registered: true, pending_outbound: 0, last_sync_result: { pushed: 0, pulled: 0, errors: [], timestamp: '' } }, 'synced', false],
    [{ registered: true, pending_outbound: 0 }, 'synced', false],
    [{ registered: true, pending_outbound: 3 }, 'pending', false],
  ])('status %j shows %s', async (status, state, disabled) => {
    show(status);
    const button = await screen.findByRole('button', { name: 'Sync status' });
    expect(button.getAttribute('data-state')).toBe(state);
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
    expect(button.textContent).toBe(state === 'pending' ? '!' : state === 'off' ? 'Sync off' : '');
  });

  it('runs sync_now once and marks every read stale', async () => {
    let finish: (v: unknown) => void = () => undefined;
    answers.set('sync_now', () => new Promise((r) => (finish = r)));
    show({ registered: true, pending_outbound: 1 });
    const button = await screen.findByRole('button', { name: 'Sync status' });
    fireEvent.click(button);
    await waitFor(() => expect(button.getAttribute('data-state')).toBe('syncing'));
    fireEvent.click(button);
    expect(callsOf('sync_now')).toHaveLength(1);
    await act(async () => finish({ pushed: 1, pulled: 0, errors: [], timestamp: '' }));
    await waitFor(() => expect(callsOf('get_sync_manager_status').length).toBeGreaterThan(1));
  });
});
