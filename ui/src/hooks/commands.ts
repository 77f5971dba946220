import { useEffect } from 'react';
import {
  useMutation,
  useQuery,
  useQueryClient,
  type QueryClient,
  type QueryKey,
  type UseQueryOptions,
  type UseMutationResult,
  type UseQueryResult,
} from '@tanstack/react-query';
import type { CommandName, Commands } from '@/generated/commands';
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
//
// Every call goes through `call`, typed by the contract the build writes from the
// native command table (src/generated/commands.ts): a command name, an argument key
// or an argument value the native side does not take fails the type check.

export type ArgsOf<N extends CommandName> = Commands[N]['args'];
export type ResultOf<N extends CommandName> = Commands[N]['result'];

export function call<N extends CommandName>(name: N, args: ArgsOf<N>): Promise<ResultOf<N>> {
  return callCommand<ResultOf<N>>(name, args as CommandArgs);
}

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
  pipelineSummary: (workspaceId: string | null) => ['pipeline-summary', workspaceId] as const,
  tasks: (workspaceId: string | null, filter: T.TaskFilter) => ['tasks', workspaceId, filter] as const,
  taskCount: (workspaceId: string | null, status: string) => ['tasks', workspaceId, 'count', status] as const,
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
  teamMembers: (workspaceId: string | null) => ['team-members', workspaceId] as const,
  roles: () => ['roles'] as const,
  role: (id: string) => ['roles', id] as const,
  googleAuthStatus: () => ['google-auth-status'] as const,
  gmailThreads: (email: string) => ['gmail-threads', email] as const,
  gcalEvents: (timeMin: string | null, timeMax: string | null) => ['gcal-events', timeMin, timeMax] as const,
  activities: (entityType: string | null, entityId: string | null, limit: number) =>
    ['activities', entityType, entityId, limit] as const,
};

/** A key's family word: as a prefix it reaches every read of that family. */
const familyOf = (key: QueryKey): QueryKey => [key[0]];

const FAMILY = {
  workspaces: familyOf(queryKeys.workspaces('')),
  syncManagerStatus: familyOf(queryKeys.syncManagerStatus()),
  unsyncedOps: familyOf(queryKeys.unsyncedOps(0)),
  contacts: familyOf(queryKeys.contact('')),
  contactsFull: familyOf(queryKeys.contactsFull(null, null)),
  companies: familyOf(queryKeys.company('')),
  companiesFull: familyOf(queryKeys.companiesFull(null, null)),
  deals: familyOf(queryKeys.deal('')),
  pipelineSummary: familyOf(queryKeys.pipelineSummary(null)),
  tasks: familyOf(queryKeys.tasks(null, {})),
  subtasks: familyOf(queryKeys.subtasks('')),
  taskStatuses: familyOf(queryKeys.taskStatuses(null, null)),
  taskLists: familyOf(queryKeys.taskLists(null)),
  notes: familyOf(queryKeys.notes('')),
  calendarEvents: familyOf(queryKeys.calendarEvents(null, null, '')),
  invoices: familyOf(queryKeys.invoice('')),
  nextInvoiceNumber: familyOf(queryKeys.nextInvoiceNumber()),
  invoiceSettings: familyOf(queryKeys.invoiceSettings('')),
  cryptoAddresses: familyOf(queryKeys.cryptoAddresses('')),
  products: familyOf(queryKeys.products(null)),
  teamMembers: familyOf(queryKeys.teamMembers(null)),
  roles: familyOf(queryKeys.roles()),
  googleAuthStatus: familyOf(queryKeys.googleAuthStatus()),
  gmailThreads: familyOf(queryKeys.gmailThreads('')),
  gcalEvents: familyOf(queryKeys.gcalEvents(null, null)),
  activities: familyOf(queryKeys.activities(null, null, 0)),
};

/**
 * What a write marks stale once it has succeeded: key prefixes, prefixes computed
 * from the arguments it sent, or 'all' for every cached read. A write not listed
 * marks nothing.
 */
type Invalidation<N extends CommandName> = readonly QueryKey[] | 'all' | ((args: ArgsOf<N>) => readonly QueryKey[]);

// A write reaches every list of its kind: the plain lists and the full ones the list pages read.
const CONTACT_LISTS = [FAMILY.contacts, FAMILY.contactsFull];
const COMPANY_LISTS = [FAMILY.companies, FAMILY.companiesFull];
// Deal and invoice rows show the names of their contact and company.
const NAMED_IN = [FAMILY.deals, FAMILY.invoices];
const CONTACT_WRITES = [...CONTACT_LISTS, ...NAMED_IN, FAMILY.activities];
// A contact row shows the name of its company.
const COMPANY_WRITES = [...COMPANY_LISTS, ...CONTACT_LISTS, ...NAMED_IN, FAMILY.activities];
const DEAL_WRITES = [FAMILY.deals, FAMILY.pipelineSummary, FAMILY.activities];
// A task list's count of tasks changes with its tasks.
const TASK_WRITES = [FAMILY.tasks, FAMILY.subtasks, FAMILY.taskLists, FAMILY.activities];

export const INVALIDATIONS: { readonly [N in CommandName]?: Invalidation<N> } = {
  create_workspace: [FAMILY.workspaces],
  redeem_invite_code: [FAMILY.workspaces],
  sync_now: 'all',
  // The code is made after a sync run, which may have pulled anything.
  create_device_link: 'all',
  sync_set_mode: [FAMILY.syncManagerStatus],
  sync_force_resync: [FAMILY.syncManagerStatus, FAMILY.unsyncedOps],
  sync_register_device: [FAMILY.syncManagerStatus],
  sync_test_relay: [],
  create_contact: CONTACT_WRITES,
  update_contact: CONTACT_WRITES,
  delete_contact: CONTACT_WRITES,
  create_company: COMPANY_WRITES,
  update_company: COMPANY_WRITES,
  delete_company: COMPANY_WRITES,
  // Each row of a list carries its record's primary phone and e-mail, a full row all its child lists.
  save_contact_phones: (a) => [queryKeys.contactChildren('phones', a.contactId), ...CONTACT_LISTS],
  save_contact_emails: (a) => [queryKeys.contactChildren('emails', a.contactId), ...CONTACT_LISTS],
  save_contact_socials: (a) => [queryKeys.contactChildren('socials', a.contactId), ...CONTACT_LISTS],
  save_contact_addresses: (a) => [queryKeys.contactChildren('addresses', a.contactId), ...CONTACT_LISTS],
  save_company_phones: (a) => [queryKeys.companyChildren('phones', a.companyId), ...COMPANY_LISTS],
  save_company_emails: (a) => [queryKeys.companyChildren('emails', a.companyId), ...COMPANY_LISTS],
  save_company_socials: (a) => [queryKeys.companyChildren('socials', a.companyId), ...COMPANY_LISTS],
  save_company_addresses: (a) => [queryKeys.companyChildren('addresses', a.companyId), ...COMPANY_LISTS],
  csv_import: [FAMILY.contacts, FAMILY.contactsFull, FAMILY.companies, FAMILY.companiesFull],
  create_deal: DEAL_WRITES,
  update_deal: DEAL_WRITES,
  update_deal_stage: DEAL_WRITES,
  delete_deal: DEAL_WRITES,
  convert_lead_to_opportunity: DEAL_WRITES,
  close_deal_won: DEAL_WRITES,
  close_deal_lost: DEAL_WRITES,
  create_task: TASK_WRITES,
  update_task: TASK_WRITES,
  // Subtasks too: a subtask completed in the task sheet must show as done there.
  complete_task: [FAMILY.tasks, FAMILY.subtasks, FAMILY.activities],
  reorder_task: [FAMILY.tasks],
  delete_task: TASK_WRITES,
  create_task_list: [FAMILY.taskLists, FAMILY.taskStatuses],
  create_note: [FAMILY.notes, FAMILY.activities],
  delete_note: [FAMILY.notes, FAMILY.activities],
  create_event: [FAMILY.calendarEvents],
  delete_event: [FAMILY.calendarEvents],
  create_invoice: [FAMILY.invoices, FAMILY.nextInvoiceNumber, FAMILY.activities],
  update_invoice: (a) => [FAMILY.invoices, queryKeys.invoiceItems(a.id), FAMILY.activities],
  delete_invoice: [FAMILY.invoices, FAMILY.nextInvoiceNumber, FAMILY.activities],
  save_invoice_settings: [FAMILY.invoiceSettings],
  add_crypto_address: [FAMILY.cryptoAddresses],
  delete_crypto_address: [FAMILY.cryptoAddresses],
  create_product: [FAMILY.products],
  update_product: [FAMILY.products],
  delete_product: [FAMILY.products],
  create_team_member: [FAMILY.teamMembers],
  update_team_member: [FAMILY.teamMembers],
  delete_team_member: [FAMILY.teamMembers],
  update_role_permissions: [FAMILY.roles],
  google_auth_start: [FAMILY.googleAuthStatus],
  google_auth_disconnect: [FAMILY.googleAuthStatus, FAMILY.gmailThreads, FAMILY.gcalEvents],
};

/** Marks stale what the write `name` with `args` changed (see INVALIDATIONS). */
export async function invalidateAfter<N extends CommandName>(client: QueryClient, name: N, args: ArgsOf<N>) {
  const rule = INVALIDATIONS[name] as Invalidation<N> | undefined;
  if (rule === undefined) return;
  if (rule === 'all') {
    await client.invalidateQueries();
    return;
  }
  const list = typeof rule === 'function' ? rule(args) : rule;
  await Promise.all(list.map((queryKey) => client.invalidateQueries({ queryKey })));
}

export type ChildFamily = 'phones' | 'emails' | 'socials' | 'addresses';
export type PipelineType = 'lead' | 'opportunity';

/** An empty or missing value is sent as null. */
function orNull<V>(value: V | '' | undefined | null): V | null {
  return value === undefined || value === null || value === '' ? null : value;
}

/* ------------------------------------------------------------ read hooks */

type ReadOptions<R> = Omit<UseQueryOptions<R, string, R, QueryKey>, 'queryKey' | 'queryFn'>;

function useCommandQuery<N extends CommandName>(
  key: QueryKey,
  name: N,
  args: ArgsOf<N>,
  options: ReadOptions<ResultOf<N>> = {},
) {
  return useQuery<ResultOf<N>, string, ResultOf<N>, QueryKey>({
    queryKey: key,
    queryFn: () => call(name, args),
    ...options,
  });
}

function useUserId(): string {
  return useAuthStore((s) => s.user?.id ?? '');
}

function useActiveWorkspaceId(): string | null {
  return useWorkspaceStore((s) => s.activeWorkspaceId);
}

type ByIdRead = 'get_contact' | 'get_company' | 'get_deal' | 'get_invoice' | 'get_role';

/** A read of one record by id; no call while the id is still empty. */
function useById<N extends ByIdRead>(key: (id: string) => QueryKey, name: N, id: string | null | undefined) {
  const value = id ?? '';
  const read: ByIdRead = name;
  return useCommandQuery(key(value), read, { id: value }, { enabled: value !== '' }) as UseQueryResult<ResultOf<N>, string>;
}

export function useWorkspaces() {
  const userId = useUserId();
  const activeId = useActiveWorkspaceId();
  const query = useCommandQuery(queryKeys.workspaces(userId), 'list_user_workspaces', { userId }, {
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
  return useCommandQuery(queryKeys.deviceInfo(), 'get_device_info', {}, { staleTime: Infinity });
}

export function useSyncManagerStatus() {
  return useCommandQuery(queryKeys.syncManagerStatus(), 'get_sync_manager_status', {}, {
    refetchInterval: 10_000,
  });
}

export function useUnsyncedOps(limit: number) {
  return useCommandQuery(queryKeys.unsyncedOps(limit), 'get_unsynced_ops', { limit }, {
    refetchInterval: 5_000,
  });
}

export function useSyncMode() {
  return useCommandQuery(queryKeys.syncMode(), 'sync_get_mode', {});
}

/** The first 500 contacts or companies of the active workspace in their list order, searched when a text is given. */
type PeopleRead = 'list_contacts' | 'list_contacts_full' | 'list_companies' | 'list_companies_full';

function usePeoplePage<N extends PeopleRead>(name: N, sortBy: string, search: string | null, key: (workspaceId: string | null) => QueryKey) {
  const workspaceId = useActiveWorkspaceId();
  // The arguments are checked against all four commands; the answer is the named one's.
  const read: PeopleRead = name;
  return useCommandQuery(key(workspaceId), read, {
    search, sortBy, sortDir: 'asc', limit: 500, offset: 0, workspaceId,
  }) as UseQueryResult<ResultOf<N>, string>;
}

export function useContacts() {
  return usePeoplePage('list_contacts', 'last_name', null, queryKeys.contacts);
}

export function useContact(id: string | null | undefined) {
  return useById(queryKeys.contact, 'get_contact', id);
}

export function useContactsFull(search?: string | null) {
  const text = orNull(search);
  return usePeoplePage('list_contacts_full', 'last_name', text, (w) => queryKeys.contactsFull(text, w));
}

export function useCompanies() {
  return usePeoplePage('list_companies', 'name', null, queryKeys.companies);
}

export function useCompany(id: string | null | undefined) {
  return useById(queryKeys.company, 'get_company', id);
}

export function useCompaniesFull(search?: string | null) {
  const text = orNull(search);
  return usePeoplePage('list_companies_full', 'name', text, (w) => queryKeys.companiesFull(text, w));
}

interface ChildTypes {
  phones: T.Phone;
  emails: T.Email;
  socials: T.Social;
  addresses: T.Address;
}

type ContactChildRead = `list_contact_${ChildFamily}`;
type CompanyChildRead = `list_company_${ChildFamily}`;

function useContactChildren<F extends ChildFamily>(family: F, contactId: string | null | undefined) {
  const id = contactId ?? '';
  const read: ContactChildRead = `list_contact_${family}`;
  return useCommandQuery(queryKeys.contactChildren(family, id), read, { contactId: id }, {
    enabled: id !== '',
  }) as UseQueryResult<ChildTypes[F][], string>;
}

function useCompanyChildren<F extends ChildFamily>(family: F, companyId: string | null | undefined) {
  const id = companyId ?? '';
  const read: CompanyChildRead = `list_company_${family}`;
  return useCommandQuery(queryKeys.companyChildren(family, id), read, { companyId: id }, {
    enabled: id !== '',
  }) as UseQueryResult<ChildTypes[F][], string>;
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
  return useCommandQuery(queryKeys.deals(pipelineType, workspaceId), 'list_deals', {
    stage: null, pipelineType, sortBy: 'created_at', sortDir: 'desc', limit: 500, offset: 0, workspaceId,
  });
}

export function useDeal(id: string | null | undefined) {
  return useById(queryKeys.deal, 'get_deal', id);
}

/** The deals of the active workspace, counted and summed per stage (every deal, no page cap). */
export function usePipelineSummary() {
  const workspaceId = useActiveWorkspaceId();
  return useCommandQuery(queryKeys.pipelineSummary(workspaceId), 'get_pipeline_summary', { workspaceId });
}

export function useTasks(filter: T.TaskFilter = {}) {
  const workspaceId = useActiveWorkspaceId();
  return useCommandQuery(queryKeys.tasks(workspaceId, filter), 'list_tasks', {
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

/** How many open top-level tasks the active workspace has: counted, not a page of them. */
export function useOpenTaskCount() {
  const workspaceId = useActiveWorkspaceId();
  return useCommandQuery(queryKeys.taskCount(workspaceId, 'todo'), 'count_tasks', { status: 'todo', workspaceId });
}

export function useSubtasks(parentId: string | null | undefined) {
  const id = parentId ?? '';
  return useCommandQuery(queryKeys.subtasks(id), 'list_subtasks', { parentId: id }, { enabled: id !== '' });
}

export function useTaskStatuses(listId?: string | null) {
  const workspaceId = useActiveWorkspaceId();
  const list = orNull(listId);
  return useCommandQuery(queryKeys.taskStatuses(workspaceId, list), 'seed_task_statuses', {
    workspaceId: workspaceId ?? 'default', listId: list,
  });
}

export function useTaskLists() {
  const workspaceId = useActiveWorkspaceId();
  return useCommandQuery(queryKeys.taskLists(workspaceId), 'list_task_lists', {
    workspaceId: workspaceId ?? 'default',
  });
}

// Notes, events and invoices belong to a workspace like every other record:
// they are listed for, and created in, the active one (or "default"), so they
// sync under that workspace's key and never show in another workspace.
export function useNotes() {
  const workspaceId = useActiveWorkspaceId() ?? 'default';
  return useCommandQuery(queryKeys.notes(workspaceId), 'list_notes', {
    entityType: null, entityId: null, limit: 500, offset: 0, workspaceId,
  });
}

export function useCalendarEvents(start?: string | null, end?: string | null) {
  const workspaceId = useActiveWorkspaceId() ?? 'default';
  const s = orNull(start);
  const e = orNull(end);
  return useCommandQuery(queryKeys.calendarEvents(s, e, workspaceId), 'list_events', {
    start: s, end: e, workspaceId,
  });
}

export function useInvoices(status?: string | null) {
  const workspaceId = useActiveWorkspaceId() ?? 'default';
  const s = orNull(status);
  return useCommandQuery(queryKeys.invoices(s, workspaceId), 'list_invoices', {
    status: s, dealId: null, workspaceId,
  });
}

export function useInvoice(id: string | null | undefined) {
  return useById(queryKeys.invoice, 'get_invoice', id);
}

export function useInvoiceItems(invoiceId: string | null | undefined) {
  const id = invoiceId ?? '';
  return useCommandQuery(queryKeys.invoiceItems(id), 'list_invoice_items', { invoiceId: id }, {
    enabled: id !== '',
  });
}

export function useNextInvoiceNumber() {
  return useCommandQuery(queryKeys.nextInvoiceNumber(), 'get_next_invoice_number', {});
}

export function useInvoiceSettings() {
  const workspaceId = useActiveWorkspaceId() ?? 'default';
  return useCommandQuery(queryKeys.invoiceSettings(workspaceId), 'get_invoice_settings', { workspaceId });
}

export function useCryptoAddresses() {
  const workspaceId = useActiveWorkspaceId() ?? 'default';
  return useCommandQuery(queryKeys.cryptoAddresses(workspaceId), 'list_crypto_addresses', { workspaceId });
}

export function useProducts() {
  const workspaceId = useActiveWorkspaceId();
  return useCommandQuery(queryKeys.products(workspaceId), 'list_products', {
    workspaceId: workspaceId ?? 'default',
  });
}

/** The members of the active workspace. */
export function useTeamMembers() {
  const workspaceId = useActiveWorkspaceId() ?? 'default';
  return useCommandQuery(queryKeys.teamMembers(workspaceId), 'list_team_members', { workspaceId });
}

export function useRoles() {
  return useCommandQuery(queryKeys.roles(), 'list_roles', {});
}

export function useRole(id: string | null | undefined) {
  return useById(queryKeys.role, 'get_role', id);
}

export function useGoogleAuthStatus() {
  return useCommandQuery(queryKeys.googleAuthStatus(), 'google_auth_status', {});
}

export function useGmailThreads(contactEmail: string | null | undefined) {
  const email = contactEmail ?? '';
  return useCommandQuery(queryKeys.gmailThreads(email), 'gmail_list_threads', {
    contactEmail: orNull(email), maxResults: 20,
  }, { enabled: email !== '' });
}

/** The newest activity rows, of one record or (without an entity) of the whole database. */
export function useActivities(opts: { entityType?: string | null; entityId?: string | null; limit?: number } = {}) {
  const entityType = orNull(opts.entityType);
  const entityId = orNull(opts.entityId);
  const limit = opts.limit ?? 50;
  return useCommandQuery(queryKeys.activities(entityType, entityId, limit), 'list_activities', {
    entityType, entityId, limit, offset: 0,
  });
}

export function useGcalEvents(timeMin?: string | null, timeMax?: string | null, enabled = true) {
  const min = orNull(timeMin);
  const max = orNull(timeMax);
  return useCommandQuery(queryKeys.gcalEvents(min, max), 'gcal_list_events', {
    timeMin: min, timeMax: max, maxResults: 50,
  }, { enabled });
}

/* ----------------------------------------------------------- write hooks */

// A write's arguments are taken from the stores at the moment of the call. On
// success it marks stale what INVALIDATIONS lists for its command.
// The arguments a write builds may hold no key the command does not take either.
type Exact<Want, Got extends Want> = Got & Record<Exclude<keyof Got, keyof Want>, never>;

function useCommandMutation<N extends CommandName, V, A extends ArgsOf<N>>(name: N, toArgs: (vars: V) => Exact<ArgsOf<N>, A>) {
  const client = useQueryClient();
  return useMutation<ResultOf<N>, string, V>({
    mutationFn: async (vars: V) => {
      const args = toArgs(vars);
      const result = await call(name, args);
      await invalidateAfter(client, name, args);
      return result;
    },
  });
}

interface IdData<D> {
  id: string;
  data: D;
}

export function useCreateWorkspace() {
  return useCommandMutation('create_workspace', (name: string) => ({ name, userId: currentUserId() }));
}

export function useSyncNow() {
  return useCommandMutation('sync_now', () => ({}));
}

export function useSyncSetMode() {
  return useCommandMutation('sync_set_mode', (mode: string) => ({ mode }));
}

export function useSyncForceResync() {
  return useCommandMutation('sync_force_resync', () => ({}));
}

export function useSyncTestRelay() {
  // Its answer is free JSON on the native side, so the contract cannot name its shape.
  return useCommandMutation('sync_test_relay', () => ({})) as UseMutationResult<T.RelayTestResult, string, void>;
}

/** Registers this device again under the stored relay credentials. */
export function useSyncRegisterDevice() {
  return useCommandMutation('sync_register_device', (deviceName: string) => ({ deviceName }));
}

/** A one-time code that hands this account's workspaces to another of its devices. */
export function useCreateDeviceLink() {
  return useCommandMutation('create_device_link', () => ({ userId: currentUserId() }));
}

/**
 * Takes the workspaces a device code hands over (the command syncs them in), makes the
 * first active when none is, and marks every read stale.
 */
export function useRedeemDeviceLink() {
  const client = useQueryClient();
  return useMutation<T.DeviceLinkResult, string, string>({
    mutationFn: async (code) => {
      try {
        return await redeemDeviceLink(currentUserId(), code);
      } finally {
        // A link gives this device's user the account's id and name, as on its other devices,
        // even one that brought no workspace.
        const auth = useAuthStore.getState();
        const user = auth.sessionId ? await validateSession(auth.sessionId).catch(() => null) : null;
        if (user && auth.sessionId)
          auth.setSession(auth.sessionId, { id: user.id, username: user.username, display_name: user.display_name });
      }
    },
    onSuccess: async ({ workspaces: added }) => {
      const store = useWorkspaceStore.getState();
      if (added.length > 0 && !store.activeWorkspaceId) store.setActiveWorkspace(added[0].id, added[0].name);
      await client.invalidateQueries();
    },
  });
}

export function useCreateContact() {
  return useCommandMutation('create_contact', (data: T.ContactInput) => ({
    data, userId: currentUserId(), workspaceId: currentWorkspaceId(),
  }));
}

export function useUpdateContact() {
  return useCommandMutation('update_contact', ({ id, data }: IdData<T.ContactInput>) => ({
    id, data, userId: currentUserId(),
  }));
}

export function useDeleteContact() {
  return useCommandMutation('delete_contact', (id: string) => ({ id, userId: currentUserId() }));
}

export function useCreateCompany() {
  return useCommandMutation('create_company', (data: T.CompanyInput) => ({
    data, userId: currentUserId(), workspaceId: currentWorkspaceId(),
  }));
}

export function useUpdateCompany() {
  return useCommandMutation('update_company', ({ id, data }: IdData<T.CompanyInput>) => ({
    id, data, userId: currentUserId(),
  }));
}

export function useDeleteCompany() {
  return useCommandMutation('delete_company', (id: string) => ({ id, userId: currentUserId() }));
}

/** A child-list save: the owner and its whole new list of that kind. */
export interface ChildSave<Item> {
  ownerId: string;
  items: Item[];
}

export const useSaveContactPhones = () =>
  useCommandMutation('save_contact_phones', ({ ownerId, items }: ChildSave<T.PhoneInput>) => ({ contactId: ownerId, phones: items }));
export const useSaveContactEmails = () =>
  useCommandMutation('save_contact_emails', ({ ownerId, items }: ChildSave<T.EmailInput>) => ({ contactId: ownerId, emails: items }));
export const useSaveContactSocials = () =>
  useCommandMutation('save_contact_socials', ({ ownerId, items }: ChildSave<T.SocialInput>) => ({ contactId: ownerId, socials: items }));
export const useSaveContactAddresses = () =>
  useCommandMutation('save_contact_addresses', ({ ownerId, items }: ChildSave<T.AddressInput>) => ({
    contactId: ownerId, addresses: items,
  }));
export const useSaveCompanyPhones = () =>
  useCommandMutation('save_company_phones', ({ ownerId, items }: ChildSave<T.PhoneInput>) => ({ companyId: ownerId, phones: items }));
export const useSaveCompanyEmails = () =>
  useCommandMutation('save_company_emails', ({ ownerId, items }: ChildSave<T.EmailInput>) => ({ companyId: ownerId, emails: items }));
export const useSaveCompanySocials = () =>
  useCommandMutation('save_company_socials', ({ ownerId, items }: ChildSave<T.SocialInput>) => ({ companyId: ownerId, socials: items }));
export const useSaveCompanyAddresses = () =>
  useCommandMutation('save_company_addresses', ({ ownerId, items }: ChildSave<T.AddressInput>) => ({
    companyId: ownerId, addresses: items,
  }));

export function useCreateDeal() {
  return useCommandMutation('create_deal', (data: T.DealInput) => ({
    data, userId: currentUserId(), workspaceId: currentWorkspaceId(),
  }));
}

export function useUpdateDeal() {
  return useCommandMutation('update_deal', ({ id, data }: IdData<T.DealInput>) => ({ id, data, userId: currentUserId() }));
}

export function useUpdateDealStage() {
  return useCommandMutation('update_deal_stage', ({ id, newStage }: { id: string; newStage: string }) => ({
    id, newStage, userId: currentUserId(),
  }));
}

export function useDeleteDeal() {
  return useCommandMutation('delete_deal', (id: string) => ({ id, userId: currentUserId() }));
}

export function useConvertLeadToOpportunity() {
  return useCommandMutation('convert_lead_to_opportunity', (id: string) => ({ id, userId: currentUserId() }));
}

export function useCloseDealWon() {
  return useCommandMutation('close_deal_won', (id: string) => ({ id, userId: currentUserId() }));
}

export function useCloseDealLost() {
  return useCommandMutation('close_deal_lost', ({ id, lossReason }: { id: string; lossReason: string }) => ({
    id, lossReason, userId: currentUserId(),
  }));
}

export function useCreateTask() {
  return useCommandMutation('create_task', (data: T.TaskInput) => ({
    data, userId: currentUserId(), workspaceId: currentWorkspaceId(),
  }));
}

export function useUpdateTask() {
  return useCommandMutation('update_task', ({ id, data }: IdData<T.TaskInput>) => ({ id, data, userId: currentUserId() }));
}

export function useCompleteTask() {
  return useCommandMutation('complete_task', (id: string) => ({ id, userId: currentUserId() }));
}

export function useReorderTask() {
  return useCommandMutation('reorder_task', (v: { id: string; sortOrder: number; statusId?: string | null }) => ({
    id: v.id, sortOrder: v.sortOrder, statusId: orNull(v.statusId),
  }));
}

export function useDeleteTask() {
  return useCommandMutation('delete_task', (id: string) => ({ id, userId: currentUserId() }));
}

export function useCreateTaskList() {
  return useCommandMutation('create_task_list', (data: T.CreateListInput) => ({
    workspaceId: currentWorkspaceOrDefault(), data, userId: currentUserId(),
  }));
}

export function useCreateNote() {
  return useCommandMutation('create_note', (data: T.NoteInput) => ({
    data, userId: currentUserId(), workspaceId: currentWorkspaceOrDefault(),
  }));
}

export function useDeleteNote() {
  return useCommandMutation('delete_note', (id: string) => ({ id, userId: currentUserId() }));
}

export function useCreateEvent() {
  return useCommandMutation('create_event', (data: T.CalendarEventInput) => ({
    data, userId: currentUserId(), workspaceId: currentWorkspaceOrDefault(),
  }));
}

export function useDeleteEvent() {
  return useCommandMutation('delete_event', (id: string) => ({ id }));
}

export function useCreateInvoice() {
  return useCommandMutation('create_invoice', (data: T.InvoiceInput) => ({
    data, userId: currentUserId(), workspaceId: currentWorkspaceOrDefault(),
  }));
}

export function useUpdateInvoice() {
  return useCommandMutation('update_invoice', ({ id, data }: IdData<T.InvoiceInput>) => ({ id, data, userId: currentUserId() }));
}

export function useDeleteInvoice() {
  return useCommandMutation('delete_invoice', (id: string) => ({ id, userId: currentUserId() }));
}

export function useSaveInvoiceSettings() {
  return useCommandMutation('save_invoice_settings', (settings: Partial<T.InvoiceSettings>) => ({
    workspaceId: currentWorkspaceOrDefault(), settings,
  }));
}

export function useAddCryptoAddress() {
  return useCommandMutation('add_crypto_address', (v: { network: string; address: string; label?: string | null }) => ({
    workspaceId: currentWorkspaceOrDefault(), network: v.network, address: v.address, label: orNull(v.label),
  }));
}

export function useDeleteCryptoAddress() {
  return useCommandMutation('delete_crypto_address', (id: string) => ({ id }));
}

export function useCreateProduct() {
  return useCommandMutation('create_product', (data: T.ProductInput) => ({ data, workspaceId: currentWorkspaceOrDefault() }));
}

export function useUpdateProduct() {
  return useCommandMutation('update_product', ({ id, data }: IdData<T.ProductInput>) => ({ id, data }));
}

export function useDeleteProduct() {
  return useCommandMutation('delete_product', (id: string) => ({ id }));
}

export function useCreateTeamMember() {
  return useCommandMutation('create_team_member', (data: T.TeamMemberInput) => ({
    data,
    userId: currentUserId(),
    workspaceId: currentWorkspaceOrDefault(),
  }));
}

export function useUpdateTeamMember() {
  return useCommandMutation('update_team_member', ({ id, data }: IdData<T.TeamMemberInput>) => ({
    id, data, userId: currentUserId(),
  }));
}

export function useDeleteTeamMember() {
  return useCommandMutation('delete_team_member', (id: string) => ({ id, userId: currentUserId() }));
}

export function useUpdateRolePermissions() {
  return useCommandMutation(
    'update_role_permissions',
    ({ roleId, permissions }: { roleId: string; permissions: T.PermissionUpdate[] }) => ({ roleId, permissions }),
  );
}

export function useGoogleAuthStart() {
  return useCommandMutation('google_auth_start', () => ({}));
}

export function useGoogleAuthDisconnect() {
  return useCommandMutation('google_auth_disconnect', () => ({}));
}

/* ------------------------------------------------ calls outside the cache */

export const checkHasUser = () => call('check_has_user', {});

export const validateSession = (sessionId: string) => call('validate_session', { sessionId });

export const logout = (sessionId: string) => call('logout', { sessionId });

/** Full-text search for the palette; the text is sent without surrounding blanks. */
export const globalSearch = (query: string) => call('global_search', { query: query.trim(), limit: 10 });

export const signup = (v: { username: string; password: string; displayName: string; inviteCode?: string | null }) =>
  call('signup', {
    username: v.username, password: v.password, displayName: v.displayName, email: null, inviteCode: orNull(v.inviteCode),
  });

export const login = (username: string, password: string) => call('login', { username, password });

export const createLocalUserFromExisting = (username: string, password: string, displayName: string) =>
  call('create_local_user_from_existing', { username, password, displayName });

export const initializeDevice = (deviceName: string, userId: string) => call('initialize_device', { deviceName, userId });

export const syncSetCredentials = (username: string, password: string) =>
  call('sync_set_credentials', { username, password });

export const syncRegisterDevice = (username: string, password: string, deviceName: string) =>
  call('sync_register_device', { username, password, deviceName });

export const syncNow = () => call('sync_now', {});

export const listUserWorkspaces = (userId: string) => call('list_user_workspaces', { userId });

export const createWorkspace = (name: string, userId: string) => call('create_workspace', { name, userId });

/** Redeems an invite, then reloads the workspaces, syncs and marks every read stale. */
export async function redeemInviteCode(code: string, client: QueryClient = pageQueryClient): Promise<T.RedeemResult> {
  const args = { userId: currentUserId(), code };
  const result = await call('redeem_invite_code', args);
  await invalidateAfter(client, 'redeem_invite_code', args);
  await syncNow().catch(() => undefined);
  await client.invalidateQueries();
  return result;
}

/** Redeems an invite for the given user, as sign-up does before the session is stored. */
export const redeemInviteCodeFor = (userId: string, code: string) => call('redeem_invite_code', { userId, code });

/** Takes the workspaces a device code hands over; the command then syncs them in. */
export const redeemDeviceLink = (userId: string, code: string) => call('redeem_device_link', { userId, code });

export const listInviteCodes = () => call('list_invite_codes', {});

// The page's questions to the relay, asked through the native relay client (its address and CA).
/** Whether the relay takes this user name and password; rejects with the relay's sentence. */
export const syncCheckAccount = (username: string, password: string) => call('sync_check_account', { username, password });
/** The relay's account of a user name, or null; rejects when the relay cannot be asked. */
export const syncLookupAccount = (username: string) => call('sync_lookup_account', { username });

// Its answer is free JSON on the native side, so the contract cannot name its shape.
export const syncTestRelay = () => callCommand<T.RelayTestResult>('sync_test_relay', {});

export const generateInviteCode = (roleId?: string | null) =>
  call('generate_invite_code', { userId: currentUserId(), roleId: orNull(roleId), workspaceId: currentWorkspaceId() });

export const csvPreview = (filePath: string) => call('csv_preview', { filePath });

/** Imports a CSV file into the active workspace, then refreshes the contact and company lists. */
export async function csvImport(
  v: { filePath: string; entityType: 'contact' | 'company'; mappings: T.CsvColumnMapping[] },
  client: QueryClient = pageQueryClient,
) {
  const args = {
    filePath: v.filePath, entityType: v.entityType, mappings: v.mappings,
    userId: currentUserId(), workspaceId: currentWorkspaceId(),
  };
  const result = await call('csv_import', args);
  await invalidateAfter(client, 'csv_import', args);
  return result;
}
