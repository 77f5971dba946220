import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { Route } from 'react-router';
import { answers, callsOf, resetFakeBridge } from '@/test/fakeBridge';
import { button, buttonFound, renderRoutes } from '@/test/screens';
import { useAuthStore, useWorkspaceStore } from '@/lib/stores';
import { SyncPage } from './SyncPage';
import { AboutPage } from './AboutPage';
import { MembersPage } from './MembersPage';
import { RoleDetailPage } from './RoleDetailPage';
import { ImportPage } from '../import/ImportPage';

vi.mock('@/lib/bridge', async () => (await import('@/test/fakeBridge')).fakeBridgeModule());

function renderAt(path: string) {
  renderRoutes(
    path,
    <>
      <Route path="/settings/sync" element={<SyncPage />} />
      <Route path="/settings/about" element={<AboutPage />} />
      <Route path="/settings/members" element={<MembersPage />} />
      <Route path="/settings/roles/:id" element={<RoleDetailPage />} />
      <Route path="/settings/import" element={<ImportPage />} />
    </>,
  );
}

const member = { id: 'r2', name: 'Member', description: 'Standard team member access', is_default: true, created_at: '', permissions: [] };

beforeEach(() => {
  resetFakeBridge();
  useAuthStore.setState({ sessionId: 's', user: { id: 'u', username: 'ann', display_name: 'Ann' }, isAuthenticated: true });
  useWorkspaceStore.setState({ activeWorkspaceId: 'w1', activeWorkspaceName: 'W' });
  window.__DORVANE_CONFIG__ = { relayBaseUrl: 'http://127.0.0.1:9000', bridge: 'http', version: '0.4.0' } as never;
});
afterEach(() => {
  delete window.__DORVANE_CONFIG__;
  vi.unstubAllGlobals();
});

describe('sync page', () => {
  it('shows the new mode right after it is changed', async () => {
    let mode = 'auto';
    answers.set('get_device_info', null);
    answers.set('get_unsynced_ops', []);
    answers.set('get_sync_manager_status', { mode, registered: false, pending_outbound: 0, server_sequence: 0, last_sync: null });
    answers.set('sync_get_mode', () => mode);
    answers.set('sync_set_mode', (a: { mode: string }) => {
      mode = a.mode;
      return null;
    });
    renderAt('/settings/sync');
    // The button of the mode in force is the filled one.
    const filled = () => ['Manual', 'Auto'].map((m) => button(m).dataset.variant);
    await screen.findByText('Auto — syncs every 5 minutes');
    expect(filled()).toEqual(['outline', 'default']);
    expect((screen.getByRole('button', { name: /Sync Now/ }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(button('Manual'));
    await screen.findByText('Manual — sync only when you press the button');
    expect(filled()).toEqual(['default', 'outline']);
    expect(callsOf('sync_set_mode')).toEqual([{ mode: 'manual' }]);
  });
});

describe('sync page result', () => {
  it.each([
    [{ errors: [] }, 'ok', 'Sync successful', []],
    [{ errors: ['Gave up 2 changes from other devices to workspace “W”: …'], held_dropped: 2 }, 'warnings',
      'Sync completed with warnings', ['Gave up 2 changes from other devices to workspace “W”: …']],
    [{ errors: [], pending_outbound: 1100 }, 'unfinished', 'Sync not finished',
      ['1100 changes of this device still wait to be sent; the next sync sends them.']],
    [{ errors: ['The relay refused the changes of workspace “W”.'], pending_outbound: 1, more_inbound: true },
      'unfinished', 'Sync not finished', [
        '1 change of this device still waits to be sent; the next sync sends it.',
        'More changes from other devices wait at the relay; the next sync fetches them.',
        'The relay refused the changes of workspace “W”.',
      ]],
    [{ pushed: 0, errors: ['The relay could not be reached.'], pending_outbound: 3 }, 'failed', 'Sync failed', [
      '3 changes of this device still wait to be sent; the next sync sends them.',
      'The relay could not be reached.',
    ]],
  ])('says what a run left waiting: %j', async (run, state, headline, lines) => {
    answers.set('get_device_info', null);
    answers.set('get_unsynced_ops', []);
    answers.set('sync_get_mode', 'manual');
    answers.set('get_sync_manager_status', { mode: 'manual', registered: true, pending_outbound: 0, server_sequence: 0, last_sync: null });
    answers.set('sync_now', { pushed: 500, pulled: 0, timestamp: '2026-01-02 03:04:05', ...run });
    renderAt('/settings/sync');
    await waitFor(() => expect((screen.getByRole('button', { name: /Sync Now/ }) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole('button', { name: /Sync Now/ }));
    await screen.findByText(headline);
    const box = document.querySelector('[data-sync-result]');
    expect(box?.getAttribute('data-sync-result')).toBe(state);
    expect([...(box?.querySelectorAll('p') ?? [])].map((p) => p.textContent)).toEqual(lines);
    if (state === 'unfinished') expect(screen.queryByText(/Sync completed/)).toBeNull();
  });
});

describe('sync page held changes', () => {
  it.each([
    [{ held_inbound: 3, held_oldest: '2026-01-02 03:04:05' }, [
      '3 changes from other devices wait for a record this device does not hold yet (the oldest since 2026-01-02 03:04:05 UTC); each is applied when its record arrives. A change is dropped when its record is deleted, or once its workspace has changes 30 days newer without it; at most 10,000 are kept per workspace, the oldest going first. A sync that drops any says so.',
    ]],
    [{ held_inbound: 1, held_oldest: null }, [
      '1 change from another device waits for a record this device does not hold yet; it is applied when that record arrives. A change is dropped when its record is deleted, or once its workspace has changes 30 days newer without it; at most 10,000 are kept per workspace, the oldest going first. A sync that drops any says so.',
    ]],
    [{ held_inbound: 0, held_oldest: null }, []],
  ])('says in plain words what waits: %j', async (held, texts) => {
    answers.set('get_device_info', null);
    answers.set('get_unsynced_ops', []);
    answers.set('sync_get_mode', 'manual');
    answers.set('get_sync_manager_status', {
      mode: 'manual', registered: true, pending_outbound: 0, server_sequence: 0, last_sync: null, ...held,
    });
    renderAt('/settings/sync');
    await screen.findByText('Pending outbound');
    const box = document.querySelector('[data-held-changes]');
    expect([...(box?.querySelectorAll('p') ?? [])].map((p) => p.textContent)).toEqual(texts);
  });
});

describe('sync page devices', () => {
  beforeEach(() => {
    answers.set('get_device_info', { device_id: 'd1', device_name: 'Linux PC' });
    answers.set('get_unsynced_ops', []);
    answers.set('sync_get_mode', 'manual');
  });

  it('an unregistered device reads "Not connected" with the relay\'s reason, and registers again', async () => {
    let registered = false;
    answers.set('get_sync_manager_status', () => ({
      mode: 'manual', registered, pending_outbound: 0, server_sequence: 0, last_sync: null, last_sync_result: null,
      registration_error: registered ? null : 'Register error: {"error":"Invalid credentials"}',
    }));
    answers.set('sync_register_device', () => {
      registered = true;
      return 'u-1';
    });
    answers.set('list_user_workspaces', [{ id: 'w1', name: 'W' }]);
    renderAt('/settings/sync');
    await screen.findByText('Register error: {"error":"Invalid credentials"}');
    expect(screen.getByText('Not connected')).toBeTruthy();
    fireEvent.click(button('Register This Device'));
    await screen.findByText('Connected');
    expect(callsOf('sync_register_device')).toEqual([{ deviceName: 'Linux PC' }]);
    expect(screen.queryByText('Your workspaces are on your other devices.', { exact: false })).toBeNull();
  });

  it('without a relay address says that sync is off and why, offers no registration, and never synced', async () => {
    answers.set('get_sync_manager_status', {
      mode: 'manual', registered: false, pending_outbound: 0, server_sequence: 0, relay_configured: false,
      relay_reached_at: null, last_sync: '2026-01-02 03:04:05',
      last_sync_result: { pushed: 0, pulled: 0, errors: ['Sync is off: no relay address is set'], timestamp: '' },
    });
    answers.set('list_user_workspaces', [{ id: 'w1', name: 'W' }]);
    renderAt('/settings/sync');
    const off = await screen.findByText((_, el) => el?.hasAttribute('data-sync-off') === true);
    expect(off.textContent).toContain('Sync is off because no relay address is set.');
    expect(off.textContent).toContain('DORVANE_RELAY_BASE_URL');
    expect(screen.queryByText('Register This Device')).toBeNull();
    // A run that reached no relay is no sync.
    expect(document.querySelector('[data-last-sync]')?.textContent).toBe('Never');
    expect(document.querySelector('[data-server-state]')?.textContent).toBe('Sync off');
  });

  it.each([
    // Registered, and the last run had the relay's answer.
    [{ registered: true, relay_reached_at: '2026-01-02 04:00:00', last_sync: '2026-01-02 04:00:00' }, 'Connected', false],
    // Registered, but the last run found no relay: what registration said is history.
    [{ registered: true, relay_reached_at: '2026-01-02 03:00:00', last_sync: '2026-01-02 04:00:00' }, 'Relay not answering', true],
    [{ registered: true, relay_reached_at: null, last_sync: '2026-01-02 04:00:00' }, 'Relay not answering', true],
    // Registered, and no run since: the relay's answer to the registration is the last word.
    [{ registered: true, relay_reached_at: null, last_sync: null }, 'Connected', false],
    [{ registered: false, relay_reached_at: null, last_sync: null }, 'Not connected', false],
  ])('the Server card for %j reads %s', async (fields, badge, away) => {
    answers.set('get_sync_manager_status', {
      mode: 'manual', pending_outbound: 1, server_sequence: 0, relay_configured: true, last_sync_result: null, ...fields,
    });
    answers.set('list_user_workspaces', [{ id: 'w1', name: 'W' }]);
    renderAt('/settings/sync');
    await waitFor(() => expect(document.querySelector('[data-server-state]')?.textContent).toBe(badge));
    expect(document.querySelector('[data-relay-away]') !== null).toBe(away);
    if (away) expect(document.querySelector('[data-relay-away]')!.textContent).toMatch(/^The relay did not answer the last sync \(2026-01-02 04:00:00\)\. Your records stay on this device/);
    // Nothing writes a server sequence, so the card shows none.
    expect(screen.queryByText('Server sequence')).toBeNull();
  });

  it('"Last sync" is the last run\'s time and agrees with the line that the relay did not answer it', async () => {
    answers.set('get_sync_manager_status', {
      mode: 'manual', registered: true, pending_outbound: 0, server_sequence: 0, relay_configured: true,
      relay_reached_at: '2026-01-02 03:04:05', last_sync: '2026-01-02 04:00:00', last_sync_result: null,
    });
    answers.set('list_user_workspaces', [{ id: 'w1', name: 'W' }]);
    renderAt('/settings/sync');
    await waitFor(() =>
      expect(document.querySelector('[data-last-sync]')?.textContent).toBe(
        '2026-01-02 04:00:00: the relay did not answer (it last answered at 2026-01-02 03:04:05)',
      ),
    );
    expect(document.querySelector('[data-relay-away]')?.textContent).toMatch(/^The relay did not answer the last sync \(2026-01-02 04:00:00\)/);
    expect(document.querySelector('[data-sync-off]')).toBeNull();
  });

  it('Add a Device shows a one-time code to copy, with how to use it', async () => {
    answers.set('get_sync_manager_status', { mode: 'manual', registered: true, pending_outbound: 0, server_sequence: 0, last_sync: null });
    const writeText = vi.fn(async () => undefined);
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    renderAt('/settings/sync');
    // The code waits for what this device has not sent yet, and says so.
    let made: (code: string) => void = () => undefined;
    answers.set('create_device_link', () => new Promise<string>((resolve) => (made = resolve)));
    fireEvent.click(await buttonFound('Add a Device'));
    await screen.findByText("Sending this device's changes first, so the code carries everything...");
    made('ABCD2345-SECRET');
    expect((await screen.findByText('ABCD2345-SECRET')).hasAttribute('data-device-code')).toBe(true);
    expect(screen.queryByText("Sending this device's changes first, so the code carries everything...")).toBeNull();
    screen.getByText('Enter this code on your other device when you sign in. It works once, within 10 minutes.');
    expect(callsOf('create_device_link')).toEqual([{ userId: 'u' }]);
    fireEvent.click(screen.getByLabelText('Copy code'));
    await waitFor(() => expect(writeText).toHaveBeenCalledWith('ABCD2345-SECRET'));
  });

  it('a device without the account\'s workspaces is told how to link them, and links with the code', async () => {
    answers.set('get_sync_manager_status', { mode: 'manual', registered: true, pending_outbound: 0, server_sequence: 0, last_sync: null });
    let linked = false;
    answers.set('list_user_workspaces', () => (linked ? [{ id: 'w7', name: 'Acme' }] : []));
    answers.set('redeem_device_link', () => {
      linked = true;
      return { sync_error: null, workspaces: [{ id: 'w7', name: 'Acme' }] };
    });
    useWorkspaceStore.setState({ activeWorkspaceId: null, activeWorkspaceName: null });
    renderAt('/settings/sync');
    await screen.findByText(
      'Your workspaces are on your other devices. On one of them open Sync → Add a Device, then enter the code here.',
    );
    answers.set('validate_session', { id: 'ann-1', username: 'ann', display_name: 'Ann Lee', created_at: '', updated_at: '' });
    fireEvent.change(screen.getByLabelText('Device Code'), { target: { value: 'abcd efgh-ij kl' } });
    fireEvent.click(button('Link Device'));
    await waitFor(() => expect(useWorkspaceStore.getState().activeWorkspaceId).toBe('w7'));
    expect(callsOf('redeem_device_link')).toEqual([{ userId: 'u', code: 'abcdefgh-ijkl' }]);
    expect(useAuthStore.getState().user).toEqual({ id: 'ann-1', username: 'ann', display_name: 'Ann Lee' });
    await waitFor(() => expect(screen.queryByLabelText('Device Code')).toBeNull());
  });

  it('a link whose sync did not finish says the records come at the next sync', async () => {
    answers.set('get_sync_manager_status', { mode: 'manual', registered: true, pending_outbound: 0, server_sequence: 0, last_sync: null });
    let linked = false;
    answers.set('list_user_workspaces', () => (linked ? [{ id: 'w7', name: 'Acme' }] : []));
    const line = 'The sync that brings the records did not finish: they come at the next sync. Detail: Pull error: 503';
    answers.set('redeem_device_link', () => {
      linked = true;
      return { sync_error: line, workspaces: [{ id: 'w7', name: 'Acme' }] };
    });
    useWorkspaceStore.setState({ activeWorkspaceId: null, activeWorkspaceName: null });
    renderAt('/settings/sync');
    fireEvent.change(await screen.findByLabelText('Device Code'), { target: { value: 'ABCD-EFGH' } });
    fireEvent.click(button('Link Device'));
    // The card that redeemed goes once the workspaces are here; the Devices card keeps the line.
    await waitFor(() => expect(screen.queryByLabelText('Device Code')).toBeNull());
    expect(await screen.findByText(line)).toBeTruthy();
  });

  it('an invite whose sync did not finish says the records come at the next sync', async () => {
    const line = 'The sync that brings the records did not finish: they come at the next sync. Detail: Pull error: 503';
    answers.set('redeem_invite_code', { sync_error: line, workspace_id: 'w9', workspace_name: 'Acme' });
    renderAt('/settings/members');
    fireEvent.change(await screen.findByLabelText('Invite code'), { target: { value: 'ABCD-EFGH' } });
    fireEvent.click(button('Join'));
    expect(await screen.findByText(line)).toBeTruthy();
    expect(document.body.textContent).toMatch(/Joined Acme/);
  });

  it('a code that brings nothing new says so and keeps what was typed', async () => {
    answers.set('get_sync_manager_status', { mode: 'manual', registered: true, pending_outbound: 0, server_sequence: 0, last_sync: null });
    answers.set('list_user_workspaces', []);
    answers.set('redeem_device_link', () => Promise.reject('This device already holds every workspace of this code'));
    useWorkspaceStore.setState({ activeWorkspaceId: null, activeWorkspaceName: null });
    renderAt('/settings/sync');
    fireEvent.change(await screen.findByLabelText('Device Code'), { target: { value: 'ABCD-EFGH' } });
    fireEvent.click(button('Link Device'));
    expect((await screen.findByRole('alert')).textContent).toBe('This device already holds every workspace of this code');
    expect((screen.getByLabelText('Device Code') as HTMLInputElement).value).toBe('ABCD-EFGH');
  });
});

describe('about page', () => {
  it('shows the configured version and what the sync really does', async () => {
    renderAt('/settings/about');
    expect(screen.getByText('Dorvane v0.4.0')).toBeTruthy();
    const text = document.body.textContent ?? '';
    expect(text).toMatch(/AES-256-GCM/);
    expect(text).not.toMatch(/Signal/);
  });
});

describe('members page', () => {
  it.each([
    [() => null, 'not_found', 'No account found. They need to create a Dorvane account first.'],
    [
      () => Promise.reject('The relay could not be reached, so the account could not be looked up. Detail: Network: x'),
      'failed',
      'The relay could not be reached, so the account could not be looked up. Detail: Network: x',
    ],
  ])('a look-up answered %s reads %s', async (answer, state, text) => {
    answers.set('list_team_members', []);
    answers.set('list_roles', [member]);
    answers.set('sync_lookup_account', answer);
    renderAt('/settings/members');
    fireEvent.click(await buttonFound('Add Member'));
    fireEvent.change(screen.getByLabelText('Username *'), { target: { value: ' Dave ' } });
    fireEvent.click(button('Lookup'));
    await waitFor(() => expect(document.querySelector(`[data-lookup="${state}"]`)?.textContent).toBe(text));
    expect(callsOf('sync_lookup_account')).toEqual([{ username: 'dave' }]);
    expect(screen.queryByText('Add & Generate Invite Code')).toBeNull();
  });

  it('an add that fails takes the dialog title and issues no code; one that succeeds shows the code', async () => {
    answers.set('list_team_members', []);
    answers.set('list_roles', [member]);
    let refusal: string | null = 'dave is already a member';
    answers.set('create_team_member', () => {
      if (refusal !== null) throw refusal;
      return { id: 'm1' };
    });
    answers.set('generate_invite_code', 'K7Q2XW');
    answers.set('sync_lookup_account', { user_id: 'u2', username: 'dave' });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderAt('/settings/members');
    fireEvent.click(await buttonFound('Add Member'));
    fireEvent.change(screen.getByLabelText('Username *'), { target: { value: ' Dave ' } });
    fireEvent.click(button('Lookup'));
    fireEvent.click(await buttonFound('Add & Generate Invite Code'));
    const dialog = await screen.findByRole('dialog', { name: 'dave is already a member' });
    expect(dialog.textContent).not.toMatch(/Member Added/);
    expect(callsOf('generate_invite_code')).toEqual([]);
    expect(callsOf('create_team_member')).toEqual([
      { data: { display_name: 'dave', role: 'member' }, userId: 'u', workspaceId: 'w1' },
    ]);
    refusal = null;
    fireEvent.click(button('Add & Generate Invite Code'));
    await screen.findByText('K7Q2XW');
    expect(screen.getByRole('dialog', { name: 'Member Added' })).toBeTruthy();
    expect(callsOf('generate_invite_code')).toEqual([{ userId: 'u', roleId: 'r2', workspaceId: 'w1' }]);
    expect(document.body.textContent).toMatch(/Join a Workspace/);
    expect(document.body.textContent).not.toMatch(/bell icon/);
  });
});

describe('role page', () => {
  it('offers no Delete Role', async () => {
    answers.set('get_role', member);
    renderAt('/settings/roles/r2');
    await screen.findByRole('heading', { name: 'Member' });
    expect(screen.queryByRole('button', { name: /Delete Role/ })).toBeNull();
  });
});

describe('import dialog', () => {
  it('a file without name columns shows the headers; cancelling the picker keeps the message', async () => {
    let picked: string | null = '/tmp/people.csv';
    answers.set('plugin:dialog|open', () => picked);
    answers.set('csv_preview', { headers: ['Name', 'Email'], sample_rows: [], total_rows: 1 });
    renderAt('/settings/import');
    fireEvent.click(button('Import Contacts'));
    fireEvent.click(await buttonFound('Select CSV File'));
    const message = 'Could not find required columns: first_name, last_name. Your CSV headers: Name, Email';
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect(callsOf('csv_import')).toEqual([]);
    picked = null;
    fireEvent.click(button('Select CSV File'));
    await waitFor(() => expect(callsOf('plugin:dialog|open')).toHaveLength(2));
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(callsOf('plugin:dialog|open')[0]).toEqual({
      options: {
        filters: [
          { name: 'CSV / TSV', extensions: ['csv', 'tsv', 'txt'] },
          { name: 'All Files', extensions: ['*'] },
        ],
        multiple: false,
      },
    });
  });

  it.each([
    [{ imported: 4, skipped: 0, errors: [] }, null, []],
    [{ imported: 3, skipped: 1, errors: ["Row 3: required field 'last_name' is empty"] }, '1 row skipped',
      ["Row 3: required field 'last_name' is empty"]],
    [{ imported: 1, skipped: 2, errors: ['Row 2: parse error: bad', 'Row 5: insert error: FOREIGN KEY constraint failed'] },
      '2 rows skipped', ['Row 2: parse error: bad', 'Row 5: insert error: FOREIGN KEY constraint failed']],
  ])('an import answered %j lists each skipped row with its reason', async (result, counted, listed) => {
    answers.set('plugin:dialog|open', () => '/tmp/people.csv');
    answers.set('csv_preview', { headers: ['First Name', 'Last Name', 'Job Title', 'Title'], sample_rows: [], total_rows: 4 });
    answers.set('csv_import', result);
    renderAt('/settings/import');
    fireEvent.click(button('Import Contacts'));
    fireEvent.click(await buttonFound('Select CSV File'));
    await screen.findByText(`${result.imported} imported`);
    expect(callsOf('csv_import')[0].mappings).toEqual([
      { csv_column: 0, crm_field: 'first_name' },
      { csv_column: 1, crm_field: 'last_name' },
      { csv_column: 2, crm_field: 'job_title' },
    ]);
    expect(screen.queryByText(/skipped/)?.textContent ?? null).toBe(counted);
    const list = screen.queryByRole('list', { name: 'Skipped rows' });
    expect(list ? Array.from(list.querySelectorAll('li'), (li) => li.textContent) : []).toEqual(listed);
  });
});
