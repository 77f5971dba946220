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

const list500 = { limit: 500, offset: 0 };

// [hook, command, arguments as sent, cache key]
const READS: Array<[string, () => unknown, string, Record<string, unknown>, unknown[]]> = [
  ['useWorkspaces', () => H.useWorkspaces(), 'list_user_workspaces', { userId: U }, ['workspaces', U]],
  ['useDeviceInfo', () => H.useDeviceInfo(), 'get_device_info', {}, ['device-info']],
  ['useSyncManagerStatus', () => H.useSyncManagerStatus(), 'get_sync_manager_status', {}, ['sync-manager-status']],
  ['useUnsyncedOps', () => H.useUnsyncedOps(25), 'get_unsynced_ops', { limit: 25 }, ['unsynced-ops', 25]],
  ['useSyncMode', () => H.useSyncMode(), 'sync_get_mode', {}, ['sync-mode']],
  ['useContacts', () => H.useContacts(), 'list_contacts',
    { search: null, sortBy: 'last_name', sortDir: 'asc', ...list500, workspaceId: W }, ['contacts', null, W]],
  ['useContact', () => H.useContact('c1'), 'get_contact', { id: 'c1' }, ['contacts', 'c1']],
  ['useContactsFull', () => H.useContactsFull('ann'), 'list_contacts_full',
    { search: 'ann', sortBy: 'last_name', sortDir: 'asc', ...list500, workspaceId: W }, ['contacts-full', 'ann', W]],
  ['useContactsFull empty search', () => H.useContactsFull(''), 'list_contacts_full',
    { search: null, sortBy: 'last_name', sortDir: 'asc', ...list500, workspaceId: W }, ['contacts-full', null, W]],
  ['useCompanies', () => H.useCompanies(), 'list_companies',
    { search: null, sortBy: 'name', sortDir: 'asc', ...list500, workspaceId: W }, ['companies', null, W]],
  ['useCompany', () => H.useCompany('k1'), 'get_company', { id: 'k1' }, ['companies', 'k1']],
  ['useCompaniesFull', () => H.useCompaniesFull(null), 'list_companies_full',
    { search: null, sortBy: 'name', sortDir: 'asc', ...list500, workspaceId: W }, ['companies-full', null, W]],
  ['useContactPhones', () => H.useContactPhones('c1'), 'list_contact_phones', { contactId: 'c1' }, ['contact-phones', 'c1']],
  ['useContactEmails', () => H.useContactEmails('c1'), 'list_contact_emails', { contactId: 'c1' }, ['contact-emails', 'c1']],
  ['useContactSocials', () => H.useContactSocials('c1'), 'list_contact_socials', { contactId: 'c1' }, ['contact-socials', 'c1']],
  ['useContactAddresses', () => H.useContactAddresses('c1'), 'list_contact_addresses', { contactId: 'c1' }, ['contact-addresses', 'c1']],
  ['useCompanyPhones', () => H.useCompanyPhones('k1'), 'list_company_phones', { companyId: 'k1' }, ['company-phones', 'k1']],
  ['useCompanyEmails', () => H.useCompanyEmails('k1'), 'list_company_emails', { companyId: 'k1' }, ['company-emails', 'k1']],
  ['useCompanySocials', () => H.useCompanySocials('k1'), 'list_company_socials', { companyId: 'k1' }, ['company-socials', 'k1']],
  ['useCompanyAddresses', () => H.useCompanyAddresses('k1'), 'list_company_addresses', { companyId: 'k1' }, ['company-addresses', 'k1']],
  ['useDeals', () => H.useDeals(), 'list_deals',
    { search: null, pipelineType: null, sortBy: 'created_at', sortDir: 'desc', ...list500, workspaceId: W }, ['deals', null, null, W]],
  ['useDeals lead', () => H.useDeals('lead'), 'list_deals',
    { search: null, pipelineType: 'lead', sortBy: 'created_at', sortDir: 'desc', ...list500, workspaceId: W }, ['deals', null, 'lead', W]],
  ['useDeal', () => H.useDeal('d1'), 'get_deal', { id: 'd1' }, ['deals', 'd1']],
  ['usePipelineSummary', () => H.usePipelineSummary(), 'get_pipeline_summary', {}, ['pipeline-summary']],
  ['useTasks', () => H.useTasks({ status: 'todo' }), 'list_tasks',
    { status: 'todo', statusId: null, assigneeId: null, entityType: null, entityId: null, parentId: null, workspaceId: W, ...list500 },
    ['tasks', W, { status: 'todo' }]],
  ['useSubtasks', () => H.useSubtasks('t1'), 'list_subtasks', { parentId: 't1' }, ['subtasks', 't1']],
  ['useTaskStatuses', () => H.useTaskStatuses('l1'), 'seed_task_statuses', { workspaceId: W, listId: 'l1' }, ['task-statuses', W, 'l1']],
  ['useTaskLists', () => H.useTaskLists(), 'list_task_lists', { workspaceId: W }, ['task-lists', W]],
  ['useNotes', () => H.useNotes(), 'list_notes', { entityType: null, entityId: null, ...list500, workspaceId: W }, ['notes', null, W]],
  ['useCalendarEvents', () => H.useCalendarEvents('2026-01-01', '2026-02-01'), 'list_events',
    { start: '2026-01-01', end: '2026-02-01', workspaceId: W }, ['calendar-events', '2026-01-01', '2026-02-01', W]],
  ['useInvoices', () => H.useInvoices('paid'), 'list_invoices', { status: 'paid', dealId: null, workspaceId: W },
    ['invoices', 'paid', null, W]],
  ['useInvoice', () => H.useInvoice('i1'), 'get_invoice', { id: 'i1' }, ['invoices', 'i1']],
  ['useInvoiceItems', () => H.useInvoiceItems('i1'), 'list_invoice_items', { invoiceId: 'i1' }, ['invoice-items', 'i1']],
  ['useNextInvoiceNumber', () => H.useNextInvoiceNumber(), 'get_next_invoice_number', {}, ['next-invoice-number']],
  ['useInvoiceSettings', () => H.useInvoiceSettings(), 'get_invoice_settings', { workspaceId: W }, ['invoice-settings', W]],
  ['useCryptoAddresses', () => H.useCryptoAddresses(), 'list_crypto_addresses', { workspaceId: W }, ['crypto-addresses', W]],
  ['useProducts', () => H.useProducts(), 'list_products', { workspaceId: W }, ['products', W]],
  ['useTeamMembers', () => H.useTeamMembers(), 'list_team_members', {}, ['team-members']],
  ['useRoles', () => H.useRoles(), 'list_roles', {}, ['roles']],
  ['useRole', () => H.useRole('r1'), 'get_role', { id: 'r1' }, ['roles', 'r1']],
  ['useGoogleAuthStatus', () => H.useGoogleAuthStatus(), 'google_auth_status', {}, ['google-auth-status']],
  ['useGmailThreads', () => H.useGmailThreads('a@b.c'), 'gmail_list_threads', { contactEmail: 'a@b.c', maxResults: 20 }, ['gmail-threads', 'a@b.c']],
  ['useGcalEvents', () => H.useGcalEvents('t0', 't1'), 'gcal_list_events', { timeMin: 't0', timeMax: 't1', maxResults: 50 }, ['gcal-events', 't0', 't1']],
];

describe('reads', () => {
  it.each(READS)('%s sends its arguments under its key', async (_label, hook, command, args, key) => {
    answers.set(command, []);
    const { client, wrapper } = withQueryClient();
    renderHook(hook, { wrapper });
    await waitFor(() => expect(callsOf(command)).toHaveLength(1));
    expect(callsOf(command)[0]).toEqual(args);
    expect(client.getQueryCache().getAll().map((q) => q.queryKey)).toContainEqual(key);
  });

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

type WriteRow = [string, () => { mutateAsync(v: never): Promise<unknown> }, unknown, string, Record<string, unknown>, unknown[][] | 'all'];

const DEAL_KEYS = [['deals'], ['pipeline-summary'], ['activities']];
const data = { name: 'x' };

const WRITES: WriteRow[] = [
  ['useCreateWorkspace', H.useCreateWorkspace, 'Team', 'create_workspace', { name: 'Team', userId: U }, [['workspaces']]],
  ['useSyncNow', H.useSyncNow, undefined, 'sync_now', {}, 'all'],
  ['useSyncSetMode', H.useSyncSetMode, 'auto', 'sync_set_mode', { mode: 'auto' }, [['sync-manager-status']]],
  ['useSyncForceResync', H.useSyncForceResync, undefined, 'sync_force_resync', {}, [['sync-manager-status'], ['unsynced-ops']]],
  ['useSyncTestRelay', H.useSyncTestRelay, undefined, 'sync_test_relay', {}, []],
  ['useCreateContact', H.useCreateContact, data, 'create_contact', { data, userId: U, workspaceId: W }, [['contacts'], ['activities']]],
  ['useUpdateContact', H.useUpdateContact, { id: 'c1', data }, 'update_contact', { id: 'c1', data, userId: U }, [['contacts'], ['activities']]],
  ['useDeleteContact', H.useDeleteContact, 'c1', 'delete_contact', { id: 'c1', userId: U }, [['contacts'], ['activities']]],
  ['useCreateCompany', H.useCreateCompany, data, 'create_company', { data, userId: U, workspaceId: W }, [['companies'], ['activities']]],
  ['useUpdateCompany', H.useUpdateCompany, { id: 'k1', data }, 'update_company', { id: 'k1', data, userId: U }, [['companies'], ['activities']]],
  ['useDeleteCompany', H.useDeleteCompany, 'k1', 'delete_company', { id: 'k1', userId: U }, [['companies'], ['activities']]],
  ['useSaveContactPhones', H.useSaveContactPhones, { ownerId: 'c1', items: [] }, 'save_contact_phones', { contactId: 'c1', phones: [] }, [['contact-phones', 'c1']]],
  ['useSaveContactEmails', H.useSaveContactEmails, { ownerId: 'c1', items: [] }, 'save_contact_emails', { contactId: 'c1', emails: [] }, [['contact-emails', 'c1']]],
  ['useSaveContactSocials', H.useSaveContactSocials, { ownerId: 'c1', items: [] }, 'save_contact_socials', { contactId: 'c1', socials: [] }, [['contact-socials', 'c1']]],
  ['useSaveContactAddresses', H.useSaveContactAddresses, { ownerId: 'c1', items: [] }, 'save_contact_addresses', { contactId: 'c1', addresses: [] }, [['contact-addresses', 'c1']]],
  ['useSaveCompanyPhones', H.useSaveCompanyPhones, { ownerId: 'k1', items: [] }, 'save_company_phones', { companyId: 'k1', phones: [] }, [['company-phones', 'k1']]],
  ['useSaveCompanyEmails', H.useSaveCompanyEmails, { ownerId: 'k1', items: [] }, 'save_company_emails', { companyId: 'k1', emails: [] }, [['company-emails', 'k1']]],
  ['useSaveCompanySocials', H.useSaveCompanySocials, { ownerId: 'k1', items: [] }, 'save_company_socials', { companyId: 'k1', socials: [] }, [['company-socials', 'k1']]],
  ['useSaveCompanyAddresses', H.useSaveCompanyAddresses, { ownerId: 'k1', items: [] }, 'save_company_addresses', { companyId: 'k1', addresses: [] }, [['company-addresses', 'k1']]],
  ['useCreateDeal', H.useCreateDeal, data, 'create_deal', { data, userId: U, workspaceId: W }, DEAL_KEYS],
  ['useUpdateDeal', H.useUpdateDeal, { id: 'd1', data }, 'update_deal', { id: 'd1', data, userId: U }, DEAL_KEYS],
  ['useUpdateDealStage', H.useUpdateDealStage, { id: 'd1', newStage: 'won' }, 'update_deal_stage', { id: 'd1', newStage: 'won', userId: U }, DEAL_KEYS],
  ['useDeleteDeal', H.useDeleteDeal, 'd1', 'delete_deal', { id: 'd1', userId: U }, DEAL_KEYS],
  ['useConvertLeadToOpportunity', H.useConvertLeadToOpportunity, 'd1', 'convert_lead_to_opportunity', { id: 'd1', userId: U }, DEAL_KEYS],
  ['useCloseDealWon', H.useCloseDealWon, 'd1', 'close_deal_won', { id: 'd1', userId: U }, DEAL_KEYS],
  ['useCloseDealLost', H.useCloseDealLost, { id: 'd1', lossReason: 'Price' }, 'close_deal_lost', { id: 'd1', lossReason: 'Price', userId: U }, DEAL_KEYS],
  ['useCreateTask', H.useCreateTask, data, 'create_task', { data, userId: U, workspaceId: W }, [['tasks'], ['subtasks'], ['activities']]],
  ['useUpdateTask', H.useUpdateTask, { id: 't1', data }, 'update_task', { id: 't1', data, userId: U }, [['tasks'], ['subtasks'], ['activities']]],
  ['useCompleteTask', H.useCompleteTask, 't1', 'complete_task', { id: 't1', userId: U }, [['tasks'], ['subtasks'], ['activities']]],
  ['useReorderTask', H.useReorderTask, { id: 't1', sortOrder: 3 }, 'reorder_task', { id: 't1', sortOrder: 3, statusId: null }, [['tasks']]],
  ['useDeleteTask', H.useDeleteTask, 't1', 'delete_task', { id: 't1', userId: U }, [['tasks'], ['subtasks'], ['activities']]],
  ['useCreateTaskList', H.useCreateTaskList, data, 'create_task_list', { workspaceId: W, data, userId: U }, [['task-lists'], ['task-statuses']]],
  ['useCreateNote', H.useCreateNote, data, 'create_note', { data, userId: U, workspaceId: W }, [['notes'], ['activities']]],
  ['useDeleteNote', H.useDeleteNote, 'n1', 'delete_note', { id: 'n1', userId: U }, [['notes'], ['activities']]],
  ['useCreateEvent', H.useCreateEvent, data, 'create_event', { data, userId: U, workspaceId: W }, [['calendar-events']]],
  ['useDeleteEvent', H.useDeleteEvent, 'e1', 'delete_event', { id: 'e1' }, [['calendar-events']]],
  ['useCreateInvoice', H.useCreateInvoice, data, 'create_invoice', { data, userId: U, workspaceId: W }, [['invoices'], ['next-invoice-number'], ['activities']]],
  ['useUpdateInvoice', H.useUpdateInvoice, { id: 'i1', data }, 'update_invoice', { id: 'i1', data, userId: U }, [['invoices'], ['invoice-items', 'i1'], ['activities']]],
  ['useDeleteInvoice', H.useDeleteInvoice, 'i1', 'delete_invoice', { id: 'i1', userId: U }, [['invoices'], ['next-invoice-number'], ['activities']]],
  ['useSaveInvoiceSettings', H.useSaveInvoiceSettings, { tax_id: 'T' }, 'save_invoice_settings', { workspaceId: W, settings: { tax_id: 'T' } }, [['invoice-settings']]],
  ['useAddCryptoAddress', H.useAddCryptoAddress, { network: 'BTC', address: 'bc1' }, 'add_crypto_address', { workspaceId: W, network: 'BTC', address: 'bc1', label: null }, [['crypto-addresses']]],
  ['useDeleteCryptoAddress', H.useDeleteCryptoAddress, 'a1', 'delete_crypto_address', { id: 'a1' }, [['crypto-addresses']]],
  ['useCreateProduct', H.useCreateProduct, data, 'create_product', { data, workspaceId: W }, [['products']]],
  ['useUpdateProduct', H.useUpdateProduct, { id: 'p1', data }, 'update_product', { id: 'p1', data }, [['products']]],
  ['useDeleteProduct', H.useDeleteProduct, 'p1', 'delete_product', { id: 'p1' }, [['products']]],
  ['useCreateTeamMember', H.useCreateTeamMember, data, 'create_team_member', { data, userId: U }, [['team-members']]],
  ['useUpdateTeamMember', H.useUpdateTeamMember, { id: 'm1', data }, 'update_team_member', { id: 'm1', data, userId: U }, [['team-members']]],
  ['useDeleteTeamMember', H.useDeleteTeamMember, 'm1', 'delete_team_member', { id: 'm1', userId: U }, [['team-members']]],
  ['useUpdateRolePermissions', H.useUpdateRolePermissions, { roleId: 'r1', permissions: [] }, 'update_role_permissions', { roleId: 'r1', permissions: [] }, [['roles']]],
  ['useGoogleAuthStart', H.useGoogleAuthStart, undefined, 'google_auth_start', {}, [['google-auth-status']]],
  ['useGoogleAuthDisconnect', H.useGoogleAuthDisconnect, undefined, 'google_auth_disconnect', {}, [['google-auth-status'], ['gmail-threads'], ['gcal-events']]],
];

describe('writes', () => {
  it.each(WRITES)('%s sends its arguments and marks its prefixes stale', async (_label, hook, vars, command, args, prefixes) => {
    answers.set(command, null);
    const { client, wrapper } = withQueryClient();
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    const { result } = renderHook(hook, { wrapper });
    await act(() => result.current.mutateAsync(vars as never));
    expect(callsOf(command)).toEqual([args]);
    const marked = invalidate.mock.calls.map((c) => (c[0] as { queryKey?: unknown[] } | undefined)?.queryKey ?? 'all');
    expect(marked).toEqual(prefixes === 'all' ? ['all'] : prefixes);
  });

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

describe('calls outside the cache', () => {
  it('send their exact arguments', async () => {
    for (const name of ['global_search', 'list_activities', 'signup', 'generate_invite_code', 'csv_import', 'redeem_invite_code', 'sync_now']) {
      answers.set(name, name === 'csv_import' ? { imported: 0, skipped: 0, errors: [] } : []);
    }
    await H.globalSearch('  ann  ');
    await H.listActivities();
    await H.listActivities({ entityType: 'contact', entityId: 'c1', limit: 10 });
    await H.signup({ username: 'ann', password: 'pw', displayName: 'Ann', inviteCode: '' });
    await H.generateInviteCode(null);
    const { client } = withQueryClient();
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    await H.csvImport({ filePath: '/tmp/a.csv', entityType: 'contact', mappings: [{ csv_column: 0, crm_field: 'first_name' }] }, client);
    expect(invalidate.mock.calls.map((c) => (c[0] as { queryKey: unknown[] }).queryKey)).toEqual([
      ['contacts'], ['contacts-full'], ['companies'], ['companies-full'],
    ]);
    await H.redeemInviteCode('ABC', client);
    expect(callsOf('global_search')).toEqual([{ query: 'ann', limit: 10 }]);
    expect(callsOf('list_activities')).toEqual([
      { entityType: null, entityId: null, limit: 50, offset: 0 },
      { entityType: 'contact', entityId: 'c1', limit: 10, offset: 0 },
    ]);
    expect(callsOf('signup')).toEqual([{ username: 'ann', password: 'pw', displayName: 'Ann', email: null, inviteCode: null }]);
    expect(callsOf('generate_invite_code')).toEqual([{ userId: U, roleId: null, workspaceId: W }]);
    expect(callsOf('csv_import')[0]).toEqual({
      filePath: '/tmp/a.csv', entityType: 'contact', mappings: [{ csv_column: 0, crm_field: 'first_name' }], userId: U, workspaceId: W,
    });
    expect(callsOf('redeem_invite_code')).toEqual([{ userId: U, code: 'ABC' }]);
    expect(callsOf('sync_now')).toHaveLength(1);
  });
});
