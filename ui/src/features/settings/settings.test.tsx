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
  it('a failed member create still issues the code and is shown as a warning', async () => {
    answers.set('list_team_members', []);
    answers.set('list_roles', [member]);
    answers.set('create_team_member', () => {
      throw 'UNIQUE constraint failed';
    });
    answers.set('generate_invite_code', 'K7Q2XW');
    vi.stubGlobal('fetch', async () => ({ json: async () => ({ found: true, user_id: 'u2', username: 'dave' }) }));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderAt('/settings/members');
    fireEvent.click(await buttonFound('Add Member'));
    fireEvent.change(screen.getByLabelText('Username *'), { target: { value: ' Dave ' } });
    fireEvent.click(button('Lookup'));
    fireEvent.click(await buttonFound('Add & Generate Invite Code'));
    await screen.findByText('K7Q2XW');
    expect(screen.getByRole('alert').textContent).toMatch(/could not be saved: UNIQUE constraint failed/);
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
});
