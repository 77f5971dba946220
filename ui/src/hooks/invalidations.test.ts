import { describe, expect, it } from 'vitest';
import type { QueryKey } from '@tanstack/react-query';
import type { CommandName } from '@/generated/commands';
import { makeQueryClient } from '@/lib/queryClient';
import { INVALIDATIONS, invalidateAfter, queryKeys, type ArgsOf } from './commands';

// One cached read of every kind the screens hold, under the keys the read hooks build; the
// child lists, subtasks and invoice items also of a second record, which no write of the first
// may reach.
const READS: Record<string, QueryKey> = {
  workspaces: queryKeys.workspaces('u1'),
  deviceInfo: queryKeys.deviceInfo(),
  syncManagerStatus: queryKeys.syncManagerStatus(),
  unsyncedOps: queryKeys.unsyncedOps(10),
  syncMode: queryKeys.syncMode(),
  contacts: queryKeys.contacts('ws'),
  contact: queryKeys.contact('c1'),
  contactsFull: queryKeys.contactsFull('ann', 'ws'),
  contactsFullAll: queryKeys.contactsFull(null, null),
  companies: queryKeys.companies('ws'),
  company: queryKeys.company('co1'),
  companiesFull: queryKeys.companiesFull('acme', 'ws'),
  contactPhones: queryKeys.contactChildren('phones', 'c1'),
  contactEmails: queryKeys.contactChildren('emails', 'c1'),
  contactSocials: queryKeys.contactChildren('socials', 'c1'),
  contactAddresses: queryKeys.contactChildren('addresses', 'c1'),
  otherContactPhones: queryKeys.contactChildren('phones', 'c2'),
  companyPhones: queryKeys.companyChildren('phones', 'co1'),
  companyEmails: queryKeys.companyChildren('emails', 'co1'),
  companySocials: queryKeys.companyChildren('socials', 'co1'),
  companyAddresses: queryKeys.companyChildren('addresses', 'co1'),
  otherCompanyPhones: queryKeys.companyChildren('phones', 'co2'),
  deals: queryKeys.deals('lead', 'ws'),
  deal: queryKeys.deal('d1'),
  pipelineSummary: queryKeys.pipelineSummary('ws'),
  tasks: queryKeys.tasks('ws', {}),
  taskCount: queryKeys.taskCount('ws', 'open'),
  subtasks: queryKeys.subtasks('t1'),
  taskStatuses: queryKeys.taskStatuses('ws', 'l1'),
  taskLists: queryKeys.taskLists('ws'),
  notes: queryKeys.notes('ws'),
  calendarEvents: queryKeys.calendarEvents(null, null, 'ws'),
  invoices: queryKeys.invoices(null, 'ws'),
  invoice: queryKeys.invoice('i1'),
  invoiceItems: queryKeys.invoiceItems('i1'),
  otherInvoiceItems: queryKeys.invoiceItems('i2'),
  nextInvoiceNumber: queryKeys.nextInvoiceNumber(),
  invoiceSettings: queryKeys.invoiceSettings('ws'),
  cryptoAddresses: queryKeys.cryptoAddresses('ws'),
  products: queryKeys.products('ws'),
  teamMembers: queryKeys.teamMembers('ws'),
  roles: queryKeys.roles(),
  role: queryKeys.role('r1'),
  googleAuthStatus: queryKeys.googleAuthStatus(),
  gmailThreads: queryKeys.gmailThreads('a@b.c'),
  gcalEvents: queryKeys.gcalEvents(null, null),
  activities: queryKeys.activities('contact', 'c1', 50),
};

const ALL = Object.keys(READS);
const CONTACT_LISTS = ['contacts', 'contact', 'contactsFull', 'contactsFullAll'];
const COMPANY_LISTS = ['companies', 'company', 'companiesFull'];
// Deal and invoice rows name their contact and company.
const NAMING = ['deals', 'deal', 'invoices', 'invoice'];
const CONTACT = [...CONTACT_LISTS, ...NAMING, 'activities'];
const COMPANY = [...COMPANY_LISTS, ...CONTACT_LISTS, ...NAMING, 'activities'];
const DEAL = ['deals', 'deal', 'pipelineSummary', 'activities'];
const TASK = ['tasks', 'taskCount', 'subtasks', 'taskLists', 'activities'];

// Every write the screens send, with what it must mark stale, and nothing more.
const EXPECTED: Record<string, readonly string[]> = {
  create_workspace: ['workspaces'],
  redeem_invite_code: ['workspaces'],
  sync_now: ALL,
  // Making a code syncs first, so what the run pulled shows at once.
  create_device_link: ALL,
  sync_set_mode: ['syncManagerStatus'],
  sync_force_resync: ['syncManagerStatus', 'unsyncedOps'],
  sync_register_device: ['syncManagerStatus'],
  sync_test_relay: [],
  create_contact: CONTACT,
  update_contact: CONTACT,
  delete_contact: CONTACT,
  create_company: COMPANY,
  update_company: COMPANY,
  delete_company: COMPANY,
  save_contact_phones: ['contactPhones', ...CONTACT_LISTS],
  save_contact_emails: ['contactEmails', ...CONTACT_LISTS],
  save_contact_socials: ['contactSocials', ...CONTACT_LISTS],
  save_contact_addresses: ['contactAddresses', ...CONTACT_LISTS],
  save_company_phones: ['companyPhones', ...COMPANY_LISTS],
  save_company_emails: ['companyEmails', ...COMPANY_LISTS],
  save_company_socials: ['companySocials', ...COMPANY_LISTS],
  save_company_addresses: ['companyAddresses', ...COMPANY_LISTS],
  csv_import: [...CONTACT_LISTS, ...COMPANY_LISTS],
  create_deal: DEAL,
  update_deal: DEAL,
  update_deal_stage: DEAL,
  delete_deal: DEAL,
  convert_lead_to_opportunity: DEAL,
  close_deal_won: DEAL,
  close_deal_lost: DEAL,
  create_task: TASK,
  update_task: TASK,
  complete_task: ['tasks', 'taskCount', 'subtasks', 'activities'],
  reorder_task: ['tasks', 'taskCount'],
  delete_task: TASK,
  create_task_list: ['taskLists', 'taskStatuses'],
  create_note: ['notes', 'activities'],
  delete_note: ['notes', 'activities'],
  create_event: ['calendarEvents'],
  delete_event: ['calendarEvents'],
  create_invoice: ['invoices', 'invoice', 'nextInvoiceNumber', 'activities'],
  update_invoice: ['invoices', 'invoice', 'invoiceItems', 'activities'],
  delete_invoice: ['invoices', 'invoice', 'nextInvoiceNumber', 'activities'],
  save_invoice_settings: ['invoiceSettings'],
  add_crypto_address: ['cryptoAddresses'],
  delete_crypto_address: ['cryptoAddresses'],
  create_product: ['products'],
  update_product: ['products'],
  delete_product: ['products'],
  create_team_member: ['teamMembers'],
  update_team_member: ['teamMembers'],
  delete_team_member: ['teamMembers'],
  update_role_permissions: ['roles', 'role'],
  google_auth_start: ['googleAuthStatus'],
  google_auth_disconnect: ['googleAuthStatus', 'gmailThreads', 'gcalEvents'],
};

// The arguments of the writes whose marks depend on them: all of the first records above.
const ARGS = { contactId: 'c1', companyId: 'co1', id: 'i1' };

/** The reads left stale by the write `name`, by their names in READS. */
async function staleAfter(name: string): Promise<string[]> {
  const client = makeQueryClient();
  for (const key of Object.values(READS)) client.setQueryData(key, 'cached');
  await invalidateAfter(client, name as CommandName, ARGS as unknown as ArgsOf<CommandName>);
  return Object.entries(READS)
    .filter(([, key]) => client.getQueryState(key)?.isInvalidated)
    .map(([label]) => label);
}

describe('what each write marks stale', () => {
  it('lists exactly the writes of the map', () => {
    expect(Object.keys(EXPECTED).sort()).toEqual(Object.keys(INVALIDATIONS).sort());
  });

  it.each(Object.entries(EXPECTED))('%s', async (name, expected) => {
    expect(await staleAfter(name)).toEqual(ALL.filter((label) => expected.includes(label)));
  });
});
