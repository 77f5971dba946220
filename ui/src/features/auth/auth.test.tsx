import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { answers, calls, callsOf, resetFakeBridge } from '@/test/fakeBridge';
import { useAuthStore, useWorkspaceStore } from '@/lib/stores';
import { bootstrapDevice, deviceNameFromUserAgent } from './bootstrap';
import { NO_RELAY_FOR_EXISTING, SYNC_OFF_LINE, SetupPage } from './SetupPage';
import { LoginPage } from './LoginPage';
import { setupWarnings, syncNote } from './setupSteps';

vi.mock('@/lib/bridge', async () => (await import('@/test/fakeBridge')).fakeBridgeModule());

const session = { id: 'sess', user_id: 'u1', user: { id: 'u1', username: 'ann', display_name: 'ann' }, expires_at: '' };

beforeEach(() => {
  resetFakeBridge();
  useAuthStore.setState({ sessionId: null, user: null, isAuthenticated: false });
  useWorkspaceStore.setState({ activeWorkspaceId: null, activeWorkspaceName: null });
  window.__DORVANE_CONFIG__ = { relayBaseUrl: 'http://127.0.0.1:9', bridge: 'http' };
  // The set-up speaks to the user only: nothing of it goes to the console.
  for (const level of ['warn', 'error', 'log'] as const) vi.spyOn(console, level);
});

afterEach(() => {
  for (const level of ['warn', 'error', 'log'] as const) expect(console[level]).not.toHaveBeenCalled();
  delete window.__DORVANE_CONFIG__;
  vi.restoreAllMocks();
});

// Whether the page told the app that an account exists, and when.
let accountMade = vi.fn();

function renderAt(element: React.ReactNode) {
  render(
    <MemoryRouter initialEntries={['/here']}>
      <Routes>
        <Route path="/here" element={element} />
        <Route path="/" element={<p>Home</p>} />
        <Route path="/login" element={<p>Login</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

function renderSetup() {
  accountMade = vi.fn();
  renderAt(<SetupPage onAccountMade={accountMade} />);
}

const SYNCED = { pushed: 0, pulled: 0, errors: [], timestamp: '' };

/** Answers for every step of a set-up that goes well. */
function setUpWorks() {
  answers.set('signup', session);
  answers.set('create_local_user_from_existing', session);
  answers.set('create_workspace', (a: Record<string, unknown>) => ({ id: 'w1', name: a.name }));
  for (const name of ['initialize_device', 'sync_set_credentials', 'sync_register_device', 'sync_check_account']) answers.set(name, null);
  answers.set('sync_now', SYNCED);
  answers.set('list_invite_codes', []);
  answers.set('list_user_workspaces', []);
}

function fillCreate(fields: Record<string, string>) {
  fireEvent.click(screen.getByText('Create New Account'));
  for (const [label, value] of Object.entries(fields)) fireEvent.change(screen.getByLabelText(label === 'Invite Code' ? /Invite Code/ : label), { target: { value } });
  fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
}

/** The first-run screen's existing-account path, filled in and sent (no device code). */
function signInAsExisting(username: string, password: string) {
  renderSetup();
  fireEvent.click(screen.getByText('I Already Have an Account'));
  fireEvent.change(screen.getByLabelText('Username'), { target: { value: username } });
  fireEvent.change(screen.getByLabelText('Password'), { target: { value: password } });
  fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
}

describe('device set-up', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X) Linux', 'Mac'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64)', 'Windows PC'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'Linux PC'],
    ['', 'Desktop'],
  ])('names %j %j', (ua, name) => {
    expect(deviceNameFromUserAgent(ua)).toBe(name);
  });

  it('runs all four steps, ignores "already initialized" and collects the rest in order', async () => {
    answers.set('initialize_device', () => Promise.reject('Device already initialized'));
    answers.set('sync_set_credentials', () => Promise.reject('disk full'));
    answers.set('sync_register_device', () => Promise.reject('Register error: refused'));
    answers.set('sync_now', { pushed: 0, pulled: 0, errors: [], timestamp: '' });
    const errors = await bootstrapDevice('u1', 'ann', 'pw');
    expect(errors).toEqual(['Set credentials: disk full', 'Relay register: Register error: refused']);
    expect(calls.map((c) => c.name)).toEqual(['initialize_device', 'sync_set_credentials', 'sync_register_device', 'sync_now']);
    expect(callsOf('sync_register_device')[0]).toEqual({ username: 'ann', password: 'pw', deviceName: deviceNameFromUserAgent() });
  });

  it('without a relay address keeps the credentials but neither registers nor syncs', async () => {
    window.__DORVANE_CONFIG__ = { relayBaseUrl: '', bridge: 'http' };
    for (const name of ['initialize_device', 'sync_set_credentials']) answers.set(name, null);
    expect(await bootstrapDevice('u1', 'ann', 'pw')).toEqual([]);
    expect(calls.map((c) => c.name)).toEqual(['initialize_device', 'sync_set_credentials']);
  });
});

describe('first run', () => {
  it('creates an account with defaults, its workspace, and signs in', async () => {
    answers.set('signup', session);
    answers.set('create_workspace', (a: Record<string, unknown>) => ({ id: 'w1', name: a.name }));
    for (const name of ['initialize_device', 'sync_set_credentials']) answers.set(name, null);
    answers.set('sync_register_device', () => Promise.reject('Register error: offline'));
    let finishSync: (v: unknown) => void = () => undefined;
    answers.set('sync_now', () => new Promise((r) => (finishSync = r)));
    renderSetup();
    fireEvent.click(screen.getByText('Create New Account'));
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'ann' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.change(screen.getByLabelText('Workspace Name'), { target: { value: '   ' } });
    fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
    // The set-up keeps its screen while it runs: the app learns of the account only at the end.
    await screen.findByText('Setting up encryption & sync...');
    expect(accountMade).not.toHaveBeenCalled();
    finishSync({ pushed: 0, pulled: 0, errors: [], timestamp: '' });
    // The relay refused the device: the result says so before going on.
    expect((await screen.findByRole('alert')).textContent).toBe('Register error: offline');
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    await screen.findByText('Home');
    expect(callsOf('signup')).toEqual([{ username: 'ann', password: 'pw', displayName: 'ann', email: null, inviteCode: null }]);
    expect(callsOf('create_workspace')).toEqual([{ name: "ann's Workspace", userId: 'u1' }]);
    expect(useWorkspaceStore.getState()).toMatchObject({ activeWorkspaceId: 'w1', activeWorkspaceName: "ann's Workspace" });
    expect(useAuthStore.getState()).toMatchObject({ sessionId: 'sess', isAuthenticated: true });
    expect(accountMade).toHaveBeenCalled();
  });

  it('without a relay address goes straight to the dashboard', async () => {
    window.__DORVANE_CONFIG__ = { relayBaseUrl: '', bridge: 'http' };
    answers.set('signup', session);
    answers.set('create_workspace', (a: Record<string, unknown>) => ({ id: 'w1', name: a.name }));
    for (const name of ['initialize_device', 'sync_set_credentials']) answers.set(name, null);
    renderSetup();
    // Nothing promises a sync that cannot happen, and no other device can be reached.
    screen.getByText(SYNC_OFF_LINE);
    expect(screen.queryByText('Sign in and sync from another device')).toBeNull();
    screen.getByText(NO_RELAY_FOR_EXISTING);
    expect(screen.getByText('I Already Have an Account').closest('button')!.disabled).toBe(true);
    fireEvent.click(screen.getByText('Create New Account'));
    expect(screen.queryByText(/syncs across all your devices/)).toBeNull();
    expect(document.querySelector('[data-sync-line]')!.textContent).toBe(SYNC_OFF_LINE);
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'ann' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
    await screen.findByText('Home');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(callsOf('sync_register_device')).toEqual([]);
    expect(callsOf('sync_now')).toEqual([]);
  });

  it('redeems an invite made elsewhere once the account is registered, and makes no workspace of its own', async () => {
    setUpWorks();
    answers.set('redeem_invite_code', { workspace_id: 'w9', workspace_name: 'Acme' });
    renderSetup();
    fireEvent.click(screen.getByText('Create New Account'));
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'ann' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.change(screen.getByLabelText(/Invite Code/), { target: { value: 'ABCD-EFGH' } });
    fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
    await screen.findByText('Home');
    expect(callsOf('redeem_invite_code')).toEqual([{ userId: 'u1', code: 'ABCD-EFGH' }]);
    const names = calls.map((c) => c.name);
    expect(names.indexOf('redeem_invite_code')).toBeGreaterThan(names.indexOf('sync_register_device'));
    expect(useWorkspaceStore.getState()).toMatchObject({ activeWorkspaceId: 'w9', activeWorkspaceName: 'Acme' });
    expect(callsOf('create_workspace')).toEqual([]);
  });

  it('an invite made on this device is taken by the sign-up, which makes no other workspace', async () => {
    setUpWorks();
    answers.set('list_invite_codes', [{ code: 'HERE-1', created_at: '', id: 'i1', role_name: null, used_at: null, used_by: null }]);
    answers.set('list_user_workspaces', [{ id: 'w5', name: 'Shared' }]);
    renderSetup();
    fillCreate({ Username: 'ann', Password: 'pw', 'Invite Code': 'HERE-1' });
    await screen.findByText('Home');
    expect(callsOf('create_workspace')).toEqual([]);
    expect(callsOf('redeem_invite_code')).toEqual([]);
    expect(useWorkspaceStore.getState()).toMatchObject({ activeWorkspaceId: 'w5', activeWorkspaceName: 'Shared' });
  });

  it('a joined invite whose sync failed says that the records come at the next sync', async () => {
    setUpWorks();
    answers.set('redeem_invite_code', { workspace_id: 'w9', workspace_name: 'Acme', sync_error: 'relay away' });
    renderSetup();
    fillCreate({ Username: 'ann', Password: 'pw', 'Invite Code': 'ABCD-EFGH' });
    expect((await screen.findByRole('alert')).textContent).toMatch(/records come at the next sync\. Detail: relay away$/);
    expect(callsOf('create_workspace')).toEqual([]);
  });

  it('shows the relay\'s text for a bad invite and keeps the new account', async () => {
    setUpWorks();
    answers.set('redeem_invite_code', () => Promise.reject('Unknown invite code'));
    renderSetup();
    fireEvent.click(screen.getByText('Create New Account'));
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'ann' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.change(screen.getByLabelText(/Invite Code/), { target: { value: 'NOPE-X' } });
    fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
    expect((await screen.findByRole('alert')).textContent).toBe('Unknown invite code');
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    await screen.findByText('Home');
    expect(accountMade).toHaveBeenCalled();
    // The join failed: the account gets a workspace of its own after all.
    expect(callsOf('create_workspace')).toEqual([{ name: "ann's Workspace", userId: 'u1' }]);
    expect(useWorkspaceStore.getState().activeWorkspaceId).toBe('w1');
  });

  it('with a device code, links this device as the account\'s user and activates its first workspace', async () => {
    setUpWorks();
    answers.set('redeem_device_link', [{ id: 'w7', name: 'Acme' }]);
    // The link made this device's user the account's one, with the person's name.
    const linked = { id: 'ann-1', username: 'ann', display_name: 'Ann Lee', created_at: '', updated_at: '' };
    answers.set('validate_session', linked);
    answers.set('list_user_workspaces', [{ id: 'w7', name: 'Acme' }]);
    renderSetup();
    fireEvent.click(screen.getByText('I Already Have an Account'));
    expect(screen.getByLabelText(/Device Code/).getAttribute('aria-describedby')).toBe('existing-device-code-hint');
    screen.getByText('Get it on your other device: Sync → Add a Device.');
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'ann' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.change(screen.getByLabelText(/Device Code/), { target: { value: ' ABCD EF-GH\nIJ ' } });
    fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
    await screen.findByText('Home');
    expect(callsOf('sync_check_account')).toEqual([{ username: 'ann', password: 'pw' }]);
    expect(callsOf('redeem_device_link')).toEqual([{ userId: 'u1', code: 'ABCDEF-GHIJ' }]);
    expect(callsOf('list_user_workspaces')).toEqual([{ userId: 'ann-1' }]);
    expect(callsOf('create_workspace')).toEqual([]);
    expect(useAuthStore.getState().user).toEqual({ id: 'ann-1', username: 'ann', display_name: 'Ann Lee' });
    expect(useWorkspaceStore.getState()).toMatchObject({ activeWorkspaceId: 'w7', activeWorkspaceName: 'Acme' });
  });

  it.each([
    [{ server_device_count: 2, server_total_ops: 0 }, 0],
    [{ server_device_count: 1, server_total_ops: 0 }, 1],
  ])('without a device code and no workspace here, relay %j makes %i workspaces', async (probe, made) => {
    setUpWorks();
    answers.set('sync_test_relay', { relay_connection: 'ok', ...probe });
    signInAsExisting('ann', 'pw');
    await screen.findByText('Home');
    expect(callsOf('create_workspace')).toHaveLength(made);
  });

  it('shows a signup failure unchanged and keeps the form', async () => {
    answers.set('signup', () => Promise.reject('Username already taken'));
    renderSetup();
    fireEvent.click(screen.getByText('Create New Account'));
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'ann' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
    expect((await screen.findByRole('alert')).textContent).toBe('Username already taken');
    expect((screen.getByLabelText('Username') as HTMLInputElement).value).toBe('ann');
  });

  it.each([
    ['wrong credentials', 'Invalid username or password'],
    ['a relay that does not answer', 'The relay could not be reached, so the account could not be checked. Nothing was changed on this device. Detail: Network: x'],
  ])('the existing-account path with %s shows the relay\'s sentence and goes no further', async (_, sentence) => {
    answers.set('sync_check_account', () => Promise.reject(sentence));
    signInAsExisting('ann', 'pw');
    expect((await screen.findByRole('alert')).textContent).toBe(sentence);
    expect(calls.map((c) => c.name)).toEqual(['sync_check_account']);
    expect(accountMade).not.toHaveBeenCalled();
  });
});

describe('set-up steps', () => {
  it('shows what the user must know of the device set-up, without the steps\' names', () => {
    expect(setupWarnings(['Relay register: The relay refused.', 'Initial sync: busy', 'Crypto init: disk full'])).toEqual([
      'The relay refused.',
      'Crypto init: disk full',
    ]);
  });

  it.each([
    [{ workspace_id: 'w', workspace_name: 'n', sync_error: null }, null],
    [{ workspace_id: 'w', workspace_name: 'n' }, null],
    [[{ id: 'w', name: 'n' }], null],
    [{ sync_error: '' }, null],
    [{ sync_error: 'down' }, /records come at the next sync\. Detail: down$/],
  ])('a redeem answer %j notes %s', (answer, note) => {
    if (note === null) expect(syncNote(answer)).toBeNull();
    else expect(syncNote(answer)).toMatch(note);
  });
});

describe('sign-in', () => {
  it('shows a login failure as its text', async () => {
    answers.set('login', () => Promise.reject('Invalid password'));
    renderAt(<LoginPage />);
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'ann' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'x' } });
    fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
    expect((await screen.findByRole('alert')).textContent).toBe('Invalid password');
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
  });

  it('signs in, hands the credentials to sync and goes home even when sync fails', async () => {
    answers.set('login', session);
    answers.set('sync_set_credentials', () => Promise.reject('locked'));
    renderAt(<LoginPage />);
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'ann' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
    await screen.findByText('Home');
    expect(callsOf('login')).toEqual([{ username: 'ann', password: 'pw' }]);
    expect(callsOf('sync_set_credentials')).toEqual([{ username: 'ann', password: 'pw' }]);
    await waitFor(() => expect(useAuthStore.getState().user).toEqual({ id: 'u1', username: 'ann', display_name: 'ann' }));
  });
});
