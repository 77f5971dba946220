import { useEffect } from 'react';
import {
  useMutation,
  useQuery,
  useQueryClient,
  type QueryClient,
  type QueryKey,
  type UseQueryOptions,
} from '@tanstack/react-query';
import { callCommand, type CommandArgs } from '@/lib/bridge';
import { queryClient as pageQueryClient } from '@/lib/queryClient';
import {
  currentUserId,
  currentWorkspaceId,
  currentWorkspaceOrDefault,
  useAuthStore,
  useWorkspaceStore,
} from '@/lib/stores';
import type * as T from '@/lib/types';

// The one place that binds commands to their argument objects and cache keys.
// Screens use these hooks (and the direct calls at the end) and never build
// command arguments for a bound command themselves.

/* ----------------------------------------------------------------- keys */

export const queryKeys = {
  workspaces: (userId: string) => ['workspaces', userId] as const,
  deviceInfo: () => ['device-info'] as const,
  syncManagerStatus: () => ['sync-manager-status'] as const,
  unsyncedOps: (limit: number) => ['unsynced-ops', limit] as const,
  syncMode: () => ['sync-mode'] as const,
  contacts: (workspaceId: string | null) => ['contacts', null, workspaceId] as const,
  contact: (id: string) => ['contacts', id] as const,
  contactsFull: (search: string | null, workspaceId: string | null) => ['contacts-full', search, workspaceId] as const,
  companies: (workspaceId: string | null) => ['companies', null, workspaceId] as const,
  company: (id: string) => ['companies', id] as const,
  companiesFull: (search: string | null, workspaceId: string | null) => ['companies-full', search, workspaceId] as const,
  contactChildren: (family: ChildFamily, contactId: string) => [`contact-${family}`, contactId] as const,
  companyChildren: (family: ChildFamily, companyId: string) => [`company-${family}`, companyId] as const,
  deals: (pipelineType: PipelineType | null, workspaceId: string | null) => ['deals', null, pipelineType, workspaceId] as const,
  deal: (id: string) => ['deals', id] as const,
  pipelineSummary: () => ['pipeline-summary'] as const,
  tasks: (workspaceId: string | null, filter: T.TaskFilter) => ['tasks', workspaceId, filter] as const,
  subtasks: (parentId: string) => ['subtasks', parentId] as const,
  taskStatuses: (workspaceId: string | null, listId: string | null) => ['task-statuses', workspaceId, listId] as const,
  taskLists: (workspaceId: string | null) => ['task-lists', workspaceId] as const,
  notes: (workspaceId: string) => ['notes', null, workspaceId] as const,
  calendarEvents: (start: string | null, end: string | null, workspaceId: string) =>
    ['calendar-events', start, end, workspaceId] as const,
  invoices: (status: string | null, workspaceId: string) => ['invoices', status, null, workspaceId] as const,
  invoice: (id: string) => ['invoices', id] as const,
  invoiceItems: (invoiceId: string) => ['invoice-items', invoiceId] as const,
  nextInvoiceNumber: () => ['next-invoice-number'] as const,
  invoiceSettings: (workspaceId: string) => ['invoice-settings', workspaceId] as const,
  cryptoAddresses: (workspaceId: string) => ['crypto-addresses', workspaceId] as const,
  products: (workspaceId: string | null) => ['products', workspaceId] as const,
  teamMembers: () => ['team-members'] as const,
  roles: () => ['roles'] as const,
  role: (id: string) => ['roles', id] as const,
  googleAuthStatus: () => ['google-auth-status'] as const,
  gmailThreads: (email: string) => ['gmail-threads', email] as const,
  gcalEvents: (timeMin: string | null, timeMax: string | null) => ['gcal-events', timeMin, timeMax] as const,
};

export type ChildFamily = 'phones' | 'emails' | 'socials' | 'addresses';
export type PipelineType = 'lead' | 'opportunity';

/** An empty or missing value is sent as null. */
function orNull<V>(value: V | '' | undefined | null): V | null {
  return value === undefined || value === null || value === '' ? null : value;
}

/* ------------------------------------------------------------ read hooks */

type ReadOptions<R> = Omit<UseQueryOptions<R, string, R, QueryKey>, 'queryKey' | 'queryFn'>;

function useCommandQuery<R>(key: QueryKey, name: string, args: CommandArgs, options: ReadOptions<R> = {}) {
  return useQuery<R, string, R, QueryKey>({
    queryKey: key,
    queryFn: () => callCommand<R>(name, args),
    ...options,
  });
}

function useUserId(): string {
  return useAuthStore((s) => s.user?.id ?? '');
}

function useActiveWorkspaceId(): string | null {
  return useWorkspaceStore((s) => s.activeWorkspaceId);
}

/** A read of one record by id; no call while the id is still empty. */
function useById<R>(key: (id: string) => QueryKey, name: string, id: string | null | undefined) {
  const value = id ?? '';
  return useCommandQuery<R>(key(value), name, { id: value }, { enabled: value !== '' });
}

export function useWorkspaces() {
  const userId = useUserId();
  const activeId = useActiveWorkspaceId();
  const query = useCommandQuery<T.Workspace[]>(queryKeys.workspaces(userId), 'list_user_workspaces', { userId }, {
    enabled: userId !== '',
  });
  const list = query.data;
  useEffect(() => {
    // A stored active workspace is never replaced; the first one only fills a gap.
    if (list && list.length > 0 && activeId === null) {
      useWorkspaceStore.getState().setActiveWorkspace(list[0].id, list[0].name);
    }
  }, [list, activeId]);
  return query;
}

export function useDeviceInfo() {
  return useCommandQuery<T.DeviceInfo | null>(queryKeys.deviceInfo(), 'get_device_info', {}, { staleTime: Infinity });
}

export function useSyncManagerStatus() {
  return useCommandQuery<T.SyncManagerStatus>(queryKeys.syncManagerStatus(), 'get_sync_manager_status', {}, {
    refetchInterval: 10_000,
  });
}

export function useUnsyncedOps(limit: number) {
  return useCommandQuery<T.OplogEntry[]>(queryKeys.unsyncedOps(limit), 'get_unsynced_ops', { limit }, {
    refetchInterval: 5_000,
  });
}

export function useSyncMode() {
  return useCommandQuery<string>(queryKeys.syncMode(), 'sync_get_mode', {});
}

/** The first 500 contacts or companies of the active workspace in their list order, searched when a text is given. */
function usePeoplePage<R>(name: string, sortBy: string, search: string | null, key: (workspaceId: string | null) => QueryKey) {
  const workspaceId = useActiveWorkspaceId();
  return useCommandQuery<R>(key(workspaceId), name, {
    search, sortBy, sortDir: 'asc', limit: 500, offset: 0, workspaceId,
  });
}

export function useContacts() {
  return usePeoplePage<T.Contact[]>('list_contacts', 'last_name', null, queryKeys.contacts);
}

export function useContact(id: string | null | undefined) {
  return useById<T.Contact>(queryKeys.contact, 'get_contact', id);
}

export function useContactsFull(search?: string | null) {
  const text = orNull(search);
  return usePeoplePage<T.ContactFull[]>('list_contacts_full', 'last_name', text, (w) => queryKeys.contactsFull(text, w));
}

export function useCompanies() {
  return usePeoplePage<T.Company[]>('list_companies', 'name', null, queryKeys.companies);
}

export function useCompany(id: string | null | undefined) {
  return useById<T.Company>(queryKeys.company, 'get_company', id);
}

export function useCompaniesFull(search?: string | null) {
  const text = orNull(search);
  return usePeoplePage<T.CompanyFull[]>('list_companies_full', 'name', text, (w) => queryKeys.companiesFull(text, w));
}

interface ChildTypes {
  phones: T.Phone;
  emails: T.Email;
  socials: T.Social;
  addresses: T.Address;
}

function useContactChildren<F extends ChildFamily>(family: F, contactId: string | null | undefined) {
  const id = contactId ?? '';
  return useCommandQuery<ChildTypes[F][]>(queryKeys.contactChildren(family, id), `list_contact_${family}`, { contactId: id }, {
    enabled: id !== '',
  });
}

function useCompanyChildren<F extends ChildFamily>(family: F, companyId: string | null | undefined) {
  const id = companyId ?? '';
  return useCommandQuery<ChildTypes[F][]>(queryKeys.companyChildren(family, id), `list_company_${family}`, { companyId: id }, {
    enabled: id !== '',
  });
}

export const useContactPhones = (contactId: string | null | undefined) => useContactChildren('phones', contactId);
export const useContactEmails = (contactId: string | null | undefined) => useContactChildren('emails', contactId);
export const useContactSocials = (contactId: string | null | undefined) => useContactChildren('socials', contactId);
export const useContactAddresses = (contactId: string | null | undefined) => useContactChildren('addresses', contactId);
export const useCompanyPhones = (companyId: string | null | undefined) => useCompanyChildren('phones', companyId);
export const useCompanyEmails = (companyId: string | null | undefined) => useCompanyChildren('emails', companyId);
export const useCompanySocials = (companyId: string | null | undefined) => useCompanyChildren('socials', companyId);
export const useCompanyAddresses = (companyId: string | null | undefined) => useCompanyChildren('addresses', companyId);

/** Deals of one pipeline ("lead", "opportunity") or, with none, of every pipeline. */
export function useDeals(pipelineType: PipelineType | null = null) {
  const workspaceId = useActiveWorkspaceId();
  return useCommandQuery<T.Deal[]>(queryKeys.deals(pipelineType, workspaceId), 'list_deals', {
    search: null, pipelineType, sortBy: 'created_at', sortDir: 'desc', limit: 500, offset: 0, workspaceId,
  });
}

export function useDeal(id: string | null | undefined) {
  return useById<T.Deal>(queryKeys.deal, 'get_deal', id);
}

export function usePipelineSummary() {
  return useCommandQuery<T.PipelineSummary[]>(queryKeys.pipelineSummary(), 'get_pipeline_summary', {});
}

export function useTasks(filter: T.TaskFilter = {}) {
  const workspaceId = useActiveWorkspaceId();
  return useCommandQuery<T.Task[]>(queryKeys.tasks(workspaceId, filter), 'list_tasks', {
    status: orNull(filter.status),
    statusId: orNull(filter.statusId),
    assigneeId: orNull(filter.assigneeId),
    entityType: orNull(filter.entityType),
    entityId: orNull(filter.entityId),
    parentId: orNull(filter.parentId),
    workspaceId,
    limit: 500,
    offset: 0,
  });
}

export function useSubtasks(parentId: string | null | undefined) {
  const id = parentId ?? '';
  return useCommandQuery<T.Task[]>(queryKeys.subtasks(id), 'list_subtasks', { parentId: id }, { enabled: id !== '' });
}

export function useTaskStatuses(listId?: string | null) {
  const workspaceId = useActiveWorkspaceId();
  const list = orNull(listId);
  return useCommandQuery<T.TaskStatus[]>(queryKeys.taskStatuses(workspaceId, list), 'seed_task_statuses', {
    workspaceId: workspaceId ?? 'default', listId: list,
  });
}

export function useTaskLists() {
  const workspaceId = useActiveWorkspaceId();
  return useCommandQuery<T.TaskList[]>(queryKeys.taskLists(workspaceId), 'list_task_lists', {
    workspaceId: workspaceId ?? 'default',
  });
}

// Notes, events and invoices belong to a workspace like every other record:
// they are listed for, and created in, the active one (or "default"), so they
// sync under that workspace's key and never show in another workspace.
export function useNotes() {
  const workspaceId = useActiveWorkspaceId() ?? 'default';
  return useCommandQuery<T.Note[]>(queryKeys.notes(workspaceId), 'list_notes', {
    entityType: null, entityId: null, limit: 500, offset: 0, workspaceId,
  });
}

export function useCalendarEvents(start?: string | null, end?: string | null) {
  const workspaceId = useActiveWorkspaceId() ?? 'default';
  const s = orNull(start);
  const e = orNull(end);
  return useCommandQuery<T.CalendarEvent[]>(queryKeys.calendarEvents(s, e, workspaceId), 'list_events', {
    start: s, end: e, workspaceId,
  });
}

export function useInvoices(status?: string | null) {
  const workspaceId = useActiveWorkspaceId() ?? 'default';
  const s = orNull(status);
  return useCommandQuery<T.Invoice[]>(queryKeys.invoices(s, workspaceId), 'list_invoices', {
    status: s, dealId: null, workspaceId,
  });
}

export function useInvoice(id: string | null | undefined) {
  return useById<T.Invoice>(queryKeys.invoice, 'get_invoice', id);
}

export function useInvoiceItems(invoiceId: string | null | undefined) {
  const id = invoiceId ?? '';
  return useCommandQuery<T.InvoiceItem[]>(queryKeys.invoiceItems(id), 'list_invoice_items', { invoiceId: id }, {
    enabled: id !== '',
  });
}

export function useNextInvoiceNumber() {
  return useCommandQuery<string>(queryKeys.nextInvoiceNumber(), 'get_next_invoice_number', {});
}

export function useInvoiceSettings() {
  const workspaceId = useActiveWorkspaceId() ?? 'default';
  return useCommandQuery<T.InvoiceSettings>(queryKeys.invoiceSettings(workspaceId), 'get_invoice_settings', { workspaceId });
}

export function useCryptoAddresses() {
  const workspaceId = useActiveWorkspaceId() ?? 'default';
  return useCommandQuery<T.CryptoAddress[]>(queryKeys.cryptoAddresses(workspaceId), 'list_crypto_addresses', { workspaceId });
}

export function useProducts() {
  const workspaceId = useActiveWorkspaceId();
  return useCommandQuery<T.Product[]>(queryKeys.products(workspaceId), 'list_products', {
    workspaceId: workspaceId ?? 'default',
  });
}

export function useTeamMembers() {
  return useCommandQuery<T.TeamMember[]>(queryKeys.teamMembers(), 'list_team_members', {});
}

export function useRoles() {
  return useCommandQuery<T.Role[]>(queryKeys.roles(), 'list_roles', {});
}

export function useRole(id: string | null | undefined) {
  return useById<T.Role>(queryKeys.role, 'get_role', id);
}

export function useGoogleAuthStatus() {
  return useCommandQuery<T.GoogleAuthStatus>(queryKeys.googleAuthStatus(), 'google_auth_status', {});
}

export function useGmailThreads(contactEmail: string | null | undefined) {
  const email = contactEmail ?? '';
  return useCommandQuery<T.GmailThread[]>(queryKeys.gmailThreads(email), 'gmail_list_threads', {
    contactEmail: orNull(email), maxResults: 20,
  }, { enabled: email !== '' });
}

export function useGcalEvents(timeMin?: string | null, timeMax?: string | null, enabled = true) {
  const min = orNull(timeMin);
  const max = orNull(timeMax);
  return useCommandQuery<T.GcalEvent[]>(queryKeys.gcalEvents(min, max), 'gcal_list_events', {
    timeMin: min, timeMax: max, maxResults: 50,
  }, { enabled });
}

/* ----------------------------------------------------------- write hooks */

// A write's arguments are taken from the stores at the moment of the call.
// On success it marks the listed key prefixes stale; `null` means every read.
type Prefixes<V, R> = ReadonlyArray<QueryKey> | ((vars: V, result: R) => ReadonlyArray<QueryKey>) | null;

function useCommandMutation<V, R = unknown>(name: string, toArgs: (vars: V) => CommandArgs, prefixes: Prefixes<V, R>) {
  const client = useQueryClient();
  return useMutation<R, string, V>({
    mutationFn: (vars: V) => callCommand<R>(name, toArgs(vars)),
    onSuccess: async (result, vars) => {
      if (prefixes === null) {
        await client.invalidateQueries();
        return;
      }
      const list = typeof prefixes === 'function' ? prefixes(vars, result) : prefixes;
      await Promise.all(list.map((queryKey) => client.invalidateQueries({ queryKey })));
    },
  });
}

interface IdData<D> {
  id: string;
  data: D;
}

export function useCreateWorkspace() {
  return useCommandMutation<string, T.Workspace>('create_workspace', (name) => ({ name, userId: currentUserId() }), [
    ['workspaces'],
  ]);
}

export function useSyncNow() {
  return useCommandMutation<void, T.SyncResult>('sync_now', () => ({}), null);
}

export function useSyncSetMode() {
  return useCommandMutation<string, null>('sync_set_mode', (mode) => ({ mode }), [['sync-manager-status']]);
}

export function useSyncForceResync() {
  return useCommandMutation<void, number>('sync_force_resync', () => ({}), [['sync-manager-status'], ['unsynced-ops']]);
}

export function useSyncTestRelay() {
  return useCommandMutation<void, T.RelayTestResult>('sync_test_relay', () => ({}), []);
}

/** Registers this device again under the stored relay credentials. */
export function useSyncRegisterDevice() {
  return useCommandMutation<string, string>('sync_register_device', (deviceName) => ({ deviceName }), [
    ['sync-manager-status'],
  ]);
}

/** A one-time code that hands this account's workspaces to another of its devices. */
export function useCreateDeviceLink() {
  return useCommandMutation<void, string>('create_device_link', () => ({ userId: currentUserId() }), []);
}

/**
 * Takes the workspaces a device code hands over (the command syncs them in), makes the
 * first active when none is, and marks every read stale.
 */
export function useRedeemDeviceLink() {
  const client = useQueryClient();
  return useMutation<T.Workspace[], string, string>({
    mutationFn: (code) => redeemDeviceLink(currentUserId(), code),
    onSuccess: async (added) => {
      const store = useWorkspaceStore.getState();
      if (added.length > 0 && !store.activeWorkspaceId) store.setActiveWorkspace(added[0].id, added[0].name);
      await client.invalidateQueries();
    },
  });
}

const CONTACT_WRITES = [['contacts'], ['activities']] as const;
const COMPANY_WRITES = [['companies'], ['activities']] as const;
const DEAL_WRITES = [['deals'], ['pipeline-summary'], ['activities']] as const;

export function useCreateContact() {
  return useCommandMutation<T.ContactInput, T.Contact>('create_contact', (data) => ({
    data, userId: currentUserId(), workspaceId: currentWorkspaceId(),
  }), CONTACT_WRITES);
}

export function useUpdateContact() {
  return useCommandMutation<IdData<T.ContactInput>, T.Contact>('update_contact', ({ id, data }) => ({
    id, data, userId: currentUserId(),
  }), CONTACT_WRITES);
}

export function useDeleteContact() {
  return useCommandMutation<string, null>('delete_contact', (id) => ({ id, userId: currentUserId() }), CONTACT_WRITES);
}

export function useCreateCompany() {
  return useCommandMutation<T.CompanyInput, T.Company>('create_company', (data) => ({
    data, userId: currentUserId(), workspaceId: currentWorkspaceId(),
  }), COMPANY_WRITES);
}

export function useUpdateCompany() {
  return useCommandMutation<IdData<T.CompanyInput>, T.Company>('update_company', ({ id, data }) => ({
    id, data, userId: currentUserId(),
  }), COMPANY_WRITES);
}

export function useDeleteCompany() {
  return useCommandMutation<string, null>('delete_company', (id) => ({ id, userId: currentUserId() }), COMPANY_WRITES);
}

interface ChildInputs {
  phones: T.PhoneInput;
  emails: T.EmailInput;
  socials: T.SocialInput;
  addresses: T.AddressInput;
}

function useSaveChildren<F extends ChildFamily>(owner: 'contact' | 'company', family: F) {
  const ownerKey = owner === 'contact' ? 'contactId' : 'companyId';
  return useCommandMutation<{ ownerId: string; items: ChildInputs[F][] }, ChildTypes[F][]>(
    `save_${owner}_${family}`,
    ({ ownerId, items }) => ({ [ownerKey]: ownerId, [family]: items }),
    ({ ownerId }) => [[`${owner}-${family}`, ownerId]],
  );
}

export const useSaveContactPhones = () => useSaveChildren('contact', 'phones');
export const useSaveContactEmails = () => useSaveChildren('contact', 'emails');
export const useSaveContactSocials = () => useSaveChildren('contact', 'socials');
export const useSaveContactAddresses = () => useSaveChildren('contact', 'addresses');
export const useSaveCompanyPhones = () => useSaveChildren('company', 'phones');
export const useSaveCompanyEmails = () => useSaveChildren('company', 'emails');
export const useSaveCompanySocials = () => useSaveChildren('company', 'socials');
export const useSaveCompanyAddresses = () => useSaveChildren('company', 'addresses');

export function useCreateDeal() {
  return useCommandMutation<T.DealInput, T.Deal>('create_deal', (data) => ({
    data, userId: currentUserId(), workspaceId: currentWorkspaceId(),
  }), DEAL_WRITES);
}

export function useUpdateDeal() {
  return useCommandMutation<IdData<T.DealInput>, T.Deal>('update_deal', ({ id, data }) => ({
    id, data, userId: currentUserId(),
  }), DEAL_WRITES);
}

export function useUpdateDealStage() {
  return useCommandMutation<{ id: string; newStage: string }, T.Deal>('update_deal_stage', ({ id, newStage }) => ({
    id, newStage, userId: currentUserId(),
  }), DEAL_WRITES);
}

export function useDeleteDeal() {
  return useCommandMutation<string, null>('delete_deal', (id) => ({ id, userId: currentUserId() }), DEAL_WRITES);
}

export function useConvertLeadToOpportunity() {
  return useCommandMutation<string, T.Deal>('convert_lead_to_opportunity', (id) => ({ id, userId: currentUserId() }), DEAL_WRITES);
}

export function useCloseDealWon() {
  return useCommandMutation<string, T.Deal>('close_deal_won', (id) => ({ id, userId: currentUserId() }), DEAL_WRITES);
}

export function useCloseDealLost() {
  return useCommandMutation<{ id: string; lossReason: string }, T.Deal>('close_deal_lost', ({ id, lossReason }) => ({
    id, lossReason, userId: currentUserId(),
  }), DEAL_WRITES);
}

export function useCreateTask() {
  return useCommandMutation<T.TaskInput, T.Task>('create_task', (data) => ({
    data, userId: currentUserId(), workspaceId: currentWorkspaceId(),
  }), [['tasks'], ['subtasks'], ['activities']]);
}

export function useUpdateTask() {
  return useCommandMutation<IdData<T.TaskInput>, T.Task>('update_task', ({ id, data }) => ({
    id, data, userId: currentUserId(),
  }), [['tasks'], ['subtasks'], ['activities']]);
}

export function useCompleteTask() {
  // Subtasks too: a subtask completed in the task sheet must show as done there.
  return useCommandMutation<string, T.Task>('complete_task', (id) => ({ id, userId: currentUserId() }), [
    ['tasks'], ['subtasks'], ['activities'],
  ]);
}

export function useReorderTask() {
  return useCommandMutation<{ id: string; sortOrder: number; statusId?: string | null }, null>('reorder_task', (v) => ({
    id: v.id, sortOrder: v.sortOrder, statusId: orNull(v.statusId),
  }), [['tasks']]);
}

export function useDeleteTask() {
  return useCommandMutation<string, null>('delete_task', (id) => ({ id, userId: currentUserId() }), [
    ['tasks'], ['subtasks'], ['activities'],
  ]);
}

export function useCreateTaskList() {
  return useCommandMutation<T.CreateListInput, T.TaskList>('create_task_list', (data) => ({
    workspaceId: currentWorkspaceOrDefault(), data, userId: currentUserId(),
  }), [['task-lists'], ['task-statuses']]);
}

export function useCreateNote() {
  return useCommandMutation<T.NoteInput, T.Note>('create_note', (data) => ({
    data, userId: currentUserId(), workspaceId: currentWorkspaceOrDefault(),
  }), [
    ['notes'], ['activities'],
  ]);
}

export function useDeleteNote() {
  return useCommandMutation<string, null>('delete_note', (id) => ({ id, userId: currentUserId() }), [
    ['notes'], ['activities'],
  ]);
}

export function useCreateEvent() {
  return useCommandMutation<T.CalendarEventInput, T.CalendarEvent>('create_event', (data) => ({
    data, userId: currentUserId(), workspaceId: currentWorkspaceOrDefault(),
  }), [['calendar-events']]);
}

export function useDeleteEvent() {
  return useCommandMutation<string, null>('delete_event', (id) => ({ id }), [['calendar-events']]);
}

export function useCreateInvoice() {
  return useCommandMutation<T.InvoiceInput, T.Invoice>('create_invoice', (data) => ({
    data, userId: currentUserId(), workspaceId: currentWorkspaceOrDefault(),
  }), [
    ['invoices'], ['next-invoice-number'], ['activities'],
  ]);
}

export function useUpdateInvoice() {
  return useCommandMutation<IdData<T.InvoiceInput>, T.Invoice>('update_invoice', ({ id, data }) => ({
    id, data, userId: currentUserId(),
  }), ({ id }) => [['invoices'], ['invoice-items', id], ['activities']]);
}

export function useDeleteInvoice() {
  return useCommandMutation<string, null>('delete_invoice', (id) => ({ id, userId: currentUserId() }), [
    ['invoices'], ['next-invoice-number'], ['activities'],
  ]);
}

export function useSaveInvoiceSettings() {
  return useCommandMutation<Partial<T.InvoiceSettings>, null>('save_invoice_settings', (settings) => ({
    workspaceId: currentWorkspaceOrDefault(), settings,
  }), [['invoice-settings']]);
}

export function useAddCryptoAddress() {
  return useCommandMutation<{ network: string; address: string; label?: string | null }, T.CryptoAddress>(
    'add_crypto_address',
    (v) => ({ workspaceId: currentWorkspaceOrDefault(), network: v.network, address: v.address, label: orNull(v.label) }),
    [['crypto-addresses']],
  );
}

export function useDeleteCryptoAddress() {
  return useCommandMutation<string, null>('delete_crypto_address', (id) => ({ id }), [['crypto-addresses']]);
}

export function useCreateProduct() {
  return useCommandMutation<T.ProductInput, T.Product>('create_product', (data) => ({
    data, workspaceId: currentWorkspaceOrDefault(),
  }), [['products']]);
}

export function useUpdateProduct() {
  return useCommandMutation<IdData<T.ProductInput>, T.Product>('update_product', ({ id, data }) => ({ id, data }), [
    ['products'],
  ]);
}

export function useDeleteProduct() {
  return useCommandMutation<string, null>('delete_product', (id) => ({ id }), [['products']]);
}

export function useCreateTeamMember() {
  return useCommandMutation<T.TeamMemberInput, T.TeamMember>('create_team_member', (data) => ({
    data, userId: currentUserId(),
  }), [['team-members']]);
}

export function useUpdateTeamMember() {
  return useCommandMutation<IdData<T.TeamMemberInput>, T.TeamMember>('update_team_member', ({ id, data }) => ({
    id, data, userId: currentUserId(),
  }), [['team-members']]);
}

export function useDeleteTeamMember() {
  return useCommandMutation<string, null>('delete_team_member', (id) => ({ id, userId: currentUserId() }), [
    ['team-members'],
  ]);
}

export function useUpdateRolePermissions() {
  return useCommandMutation<{ roleId: string; permissions: T.PermissionUpdate[] }, T.Role>(
    'update_role_permissions',
    ({ roleId, permissions }) => ({ roleId, permissions }),
    [['roles']],
  );
}

export function useGoogleAuthStart() {
  return useCommandMutation<void, T.GoogleTokens>('google_auth_start', () => ({}), [['google-auth-status']]);
}

export function useGoogleAuthDisconnect() {
  return useCommandMutation<void, null>('google_auth_disconnect', () => ({}), [
    ['google-auth-status'], ['gmail-threads'], ['gcal-events'],
  ]);
}

/* ------------------------------------------------ calls outside the cache */

export const checkHasUser = () => callCommand<boolean>('check_has_user', {});

export const validateSession = (sessionId: string) => callCommand<T.User>('validate_session', { sessionId });

export const logout = (sessionId: string) => callCommand<null>('logout', { sessionId });

/** Full-text search for the palette; the text is sent without surrounding blanks. */
export const globalSearch = (query: string) =>
  callCommand<T.SearchResult[]>('global_search', { query: query.trim(), limit: 10 });

export const listActivities = (opts: { entityType?: string | null; entityId?: string | null; limit?: number } = {}) =>
  callCommand<T.Activity[]>('list_activities', {
    entityType: orNull(opts.entityType),
    entityId: orNull(opts.entityId),
    limit: opts.limit ?? 50,
    offset: 0,
  });

export const signup = (v: { username: string; password: string; displayName: string; inviteCode?: string | null }) =>
  callCommand<T.Session>('signup', {
    username: v.username, password: v.password, displayName: v.displayName, email: null, inviteCode: orNull(v.inviteCode),
  });

export const login = (username: string, password: string) => callCommand<T.Session>('login', { username, password });

export const createLocalUserFromExisting = (username: string, password: string, displayName: string) =>
  callCommand<T.Session>('create_local_user_from_existing', { username, password, displayName });

export const initializeDevice = (deviceName: string, userId: string) =>
  callCommand<T.DeviceInfo>('initialize_device', { deviceName, userId });

export const syncSetCredentials = (username: string, password: string) =>
  callCommand<null>('sync_set_credentials', { username, password });

export const syncRegisterDevice = (username: string, password: string, deviceName: string) =>
  callCommand<string>('sync_register_device', { username, password, deviceName });

export const syncNow = () => callCommand<T.SyncResult>('sync_now', {});

export const listUserWorkspaces = (userId: string) => callCommand<T.Workspace[]>('list_user_workspaces', { userId });

export const createWorkspace = (name: string, userId: string) =>
  callCommand<T.Workspace>('create_workspace', { name, userId });

/** Redeems an invite, then reloads the workspaces, syncs and marks every read stale. */
export async function redeemInviteCode(code: string, client: QueryClient = pageQueryClient): Promise<T.RedeemResult> {
  const result = await callCommand<T.RedeemResult>('redeem_invite_code', { userId: currentUserId(), code });
  await client.invalidateQueries({ queryKey: ['workspaces'] });
  await syncNow().catch(() => undefined);
  await client.invalidateQueries();
  return result;
}

/** Redeems an invite for the given user, as sign-up does before the session is stored. */
export const redeemInviteCodeFor = (userId: string, code: string) =>
  callCommand<T.RedeemResult>('redeem_invite_code', { userId, code });

/** Takes the workspaces a device code hands over; the command then syncs them in. */
export const redeemDeviceLink = (userId: string, code: string) =>
  callCommand<T.Workspace[]>('redeem_device_link', { userId, code });

export const listInviteCodes = () => callCommand<Array<{ code: string }>>('list_invite_codes', {});

export const syncTestRelay = () => callCommand<T.RelayTestResult>('sync_test_relay', {});

export const generateInviteCode = (roleId?: string | null) =>
  callCommand<string>('generate_invite_code', {
    userId: currentUserId(), roleId: orNull(roleId), workspaceId: currentWorkspaceId(),
  });

export const csvPreview = (filePath: string) => callCommand<T.CsvPreview>('csv_preview', { filePath });

/** Imports a CSV file into the active workspace, then refreshes the contact and company lists. */
export async function csvImport(
  v: { filePath: string; entityType: 'contact' | 'company'; mappings: T.CsvColumnMapping[] },
  client: QueryClient = pageQueryClient,
) {
  const result = await callCommand<T.CsvImportResult>('csv_import', {
    filePath: v.filePath, entityType: v.entityType, mappings: v.mappings,
    userId: currentUserId(), workspaceId: currentWorkspaceId(),
  });
  await Promise.all(['contacts', 'contacts-full', 'companies', 'companies-full'].map((k) =>
    client.invalidateQueries({ queryKey: [k] }),
  ));
  return result;
}
