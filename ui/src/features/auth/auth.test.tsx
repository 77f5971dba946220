import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { answers, calls, callsOf, resetFakeBridge } from '@/test/fakeBridge';
import { useAuthStore, useWorkspaceStore } from '@/lib/stores';
import { HasUserProvider, useHasUser } from '@/app/startup';
import { SetupGuard } from '@/app/guards';
import { bootstrapDevice, deviceNameFromUserAgent } from './bootstrap';
import { SetupPage } from './SetupPage';
import { LoginPage } from './LoginPage';

vi.mock('@/lib/bridge', async () => (await import('@/test/fakeBridge')).fakeBridgeModule());

const session = { id: 'sess', user_id: 'u1', user: { id: 'u1', username: 'ann', display_name: 'ann' }, expires_at: '' };

beforeEach(() => {
  resetFakeBridge();
  useAuthStore.setState({ sessionId: null, user: null, isAuthenticated: false });
  useWorkspaceStore.setState({ activeWorkspaceId: null, activeWorkspaceName: null });
  window.__DORVANE_CONFIG__ = { relayBaseUrl: 'http://127.0.0.1:9', bridge: 'http' };
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

afterEach(() => {
  delete window.__DORVANE_CONFIG__;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function HasUserProbe() {
  return <output data-testid="has-user">{String(useHasUser().hasUser)}</output>;
}

function renderAt(element: React.ReactNode) {
  render(
    <HasUserProvider initial={false}>
      <MemoryRouter initialEntries={['/here']}>
        <Routes>
          <Route path="/here" element={element} />
          <Route path="/" element={<p>Home</p>} />
          <Route path="/login" element={<p>Login</p>} />
        </Routes>
        <HasUserProbe />
      </MemoryRouter>
    </HasUserProvider>,
  );
}

/** The first-run screen's existing-account path, filled in and sent (no device code). */
function signInAsExisting(username: string, password: string) {
  renderAt(<SetupPage />);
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
    renderAt(<SetupGuard><SetupPage /></SetupGuard>);
    fireEvent.click(screen.getByText('Create New Account'));
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'ann' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.change(screen.getByLabelText('Workspace Name'), { target: { value: '   ' } });
    fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
    // The set-up keeps its screen while it runs, although the account exists by now.
    await screen.findByText('Setting up encryption & sync...');
    expect(screen.queryByText('Login')).toBeNull();
    finishSync({ pushed: 0, pulled: 0, errors: [], timestamp: '' });
    // The relay refused the device: the result says so before going on.
    expect((await screen.findByRole('alert')).textContent).toBe('Register error: offline');
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    await screen.findByText('Home');
    expect(callsOf('signup')).toEqual([{ username: 'ann', password: 'pw', displayName: 'ann', email: null, inviteCode: null }]);
    expect(callsOf('create_workspace')).toEqual([{ name: "ann's Workspace", userId: 'u1' }]);
    expect(useWorkspaceStore.getState()).toMatchObject({ activeWorkspaceId: 'w1', activeWorkspaceName: "ann's Workspace" });
    expect(useAuthStore.getState()).toMatchObject({ sessionId: 'sess', isAuthenticated: true });
    expect(screen.getByTestId('has-user').textContent).toBe('true');
  });

  it('without a relay address goes straight to the dashboard', async () => {
    window.__DORVANE_CONFIG__ = { relayBaseUrl: '', bridge: 'http' };
    answers.set('signup', session);
    answers.set('create_workspace', (a: Record<string, unknown>) => ({ id: 'w1', name: a.name }));
    for (const name of ['initialize_device', 'sync_set_credentials']) answers.set(name, null);
    renderAt(<SetupGuard><SetupPage /></SetupGuard>);
    fireEvent.click(screen.getByText('Create New Account'));
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'ann' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
    await screen.findByText('Home');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(callsOf('sync_register_device')).toEqual([]);
    expect(callsOf('sync_now')).toEqual([]);
  });

  it('redeems an invite made elsewhere once the account is registered', async () => {
    answers.set('signup', session);
    answers.set('create_workspace', (a: Record<string, unknown>) => ({ id: 'w1', name: a.name }));
    for (const name of ['initialize_device', 'sync_set_credentials', 'sync_register_device']) answers.set(name, null);
    answers.set('sync_now', { pushed: 0, pulled: 0, errors: [], timestamp: '' });
    answers.set('list_invite_codes', []);
    answers.set('redeem_invite_code', { workspace_id: 'w9', workspace_name: 'Acme' });
    renderAt(<SetupPage />);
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
  });

  it('shows the relay\'s text for a bad invite and keeps the new account', async () => {
    answers.set('signup', session);
    answers.set('create_workspace', (a: Record<string, unknown>) => ({ id: 'w1', name: a.name }));
    for (const name of ['initialize_device', 'sync_set_credentials', 'sync_register_device']) answers.set(name, null);
    answers.set('sync_now', { pushed: 0, pulled: 0, errors: [], timestamp: '' });
    answers.set('list_invite_codes', []);
    answers.set('redeem_invite_code', () => Promise.reject('Unknown invite code'));
    renderAt(<SetupPage />);
    fireEvent.click(screen.getByText('Create New Account'));
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'ann' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.change(screen.getByLabelText(/Invite Code/), { target: { value: 'NOPE-X' } });
    fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
    expect((await screen.findByRole('alert')).textContent).toBe('Unknown invite code');
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    await screen.findByText('Home');
    expect(screen.getByTestId('has-user').textContent).toBe('true');
    expect(useWorkspaceStore.getState().activeWorkspaceId).toBe('w1');
  });

  it('with a device code, links this device as the account\'s user and activates its first workspace', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 200 })));
    answers.set('create_local_user_from_existing', session);
    for (const name of ['initialize_device', 'sync_set_credentials', 'sync_register_device']) answers.set(name, null);
    answers.set('sync_now', { pushed: 0, pulled: 0, errors: [], timestamp: '' });
    answers.set('redeem_device_link', [{ id: 'w7', name: 'Acme' }]);
    // The link made this device's user the account's one, with the person's name.
    const linked = { id: 'ann-1', username: 'ann', display_name: 'Ann Lee', created_at: '', updated_at: '' };
    answers.set('validate_session', linked);
    answers.set('list_user_workspaces', [{ id: 'w7', name: 'Acme' }]);
    renderAt(<SetupPage />);
    fireEvent.click(screen.getByText('I Already Have an Account'));
    expect(screen.getByLabelText(/Device Code/).getAttribute('aria-describedby')).toBe('existing-device-code-hint');
    screen.getByText('Get it on your other device: Sync → Add a Device.');
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'ann' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.change(screen.getByLabelText(/Device Code/), { target: { value: ' ABCD EF-GH\nIJ ' } });
    fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
    await screen.findByText('Home', {}, { timeout: 4000 });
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
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 200 })));
    answers.set('create_local_user_from_existing', session);
    for (const name of ['initialize_device', 'sync_set_credentials', 'sync_register_device']) answers.set(name, null);
    answers.set('sync_now', { pushed: 0, pulled: 0, errors: [], timestamp: '' });
    answers.set('list_user_workspaces', []);
    answers.set('sync_test_relay', { relay_connection: 'ok', ...probe });
    answers.set('create_workspace', (a: Record<string, unknown>) => ({ id: 'w1', name: a.name }));
    signInAsExisting('ann', 'pw');
    await screen.findByText('Home');
    expect(callsOf('create_workspace')).toHaveLength(made);
  });

  it('shows a signup failure unchanged and keeps the form', async () => {
    answers.set('signup', () => Promise.reject('Username already taken'));
    renderAt(<SetupPage />);
    fireEvent.click(screen.getByText('Create New Account'));
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'ann' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.submit(screen.getByLabelText('Username').closest('form')!);
    expect((await screen.findByRole('alert')).textContent).toBe('Username already taken');
    expect((screen.getByLabelText('Username') as HTMLInputElement).value).toBe('ann');
  });

  it('stops the existing-account path at a 401 from the relay without calling a command', async () => {
    const fetch = vi.fn(async (_url: string) => new Response('', { status: 401 }));
    vi.stubGlobal('fetch', fetch);
    signInAsExisting('ann', 'bad');
    expect((await screen.findByRole('alert')).textContent).toBe('Error: Invalid username or password');
    expect(fetch.mock.calls[0][0]).toBe('http://127.0.0.1:9/devices/login');
    expect(calls).toHaveLength(0);
  });

  it.each([
    ['no relay address', '', /^Error: Sync is off: no relay address is set \(DORVANE_RELAY_BASE_URL\)/, false],
    ['a relay that does not answer', 'http://127.0.0.1:9', /^Error: The relay could not be reached\. .* Detail: /, true],
  ])('the existing-account path with %s says so in words and calls no command', async (_, relayBaseUrl, message, asked) => {
    window.__DORVANE_CONFIG__ = { relayBaseUrl, bridge: 'http' };
    const fetch = vi.fn(async () => Promise.reject(new TypeError('Failed to fetch')));
    vi.stubGlobal('fetch', fetch);
    signInAsExisting('ann', 'pw');
    expect((await screen.findByRole('alert')).textContent).toMatch(message);
    expect(fetch.mock.calls.length > 0).toBe(asked);
    expect(calls).toHaveLength(0);
  });

  it('refuses to send credentials to a relay over plain http', async () => {
    window.__DORVANE_CONFIG__ = { relayBaseUrl: 'http://relay.example.com', bridge: 'http' };
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    signInAsExisting('ann', 'pw');
    expect((await screen.findByRole('alert')).textContent).toMatch(/^Error: Relay address must use https/);
    expect(fetch).not.toHaveBeenCalled();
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
