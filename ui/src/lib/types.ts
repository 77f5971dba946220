// The JSON forms of the records the native commands answer and accept.
// Records keep their snake_case fields; command argument keys are camelCase.

export interface User {
  id: string;
  username: string;
  display_name: string;
  created_at: string;
  updated_at: string;
}

export interface Session {
  id: string;
  user_id: string;
  user: User;
  expires_at: string;
}

export interface Workspace {
  id: string;
  name: string;
  owner_id: string;
  created_at: string;
  member_count: number | null;
}

export interface TeamMember {
  id: string;
  user_id: string | null;
  workspace_id: string;
  role: string;
  display_name: string;
  email: string | null;
  is_active: boolean;
  created_at: string;
  updated_at: string;
}

export interface TeamMemberInput {
  display_name: string;
  email?: string | null;
  role?: string | null;
}

export interface PermissionUpdate {
  permission: string;
  granted: boolean;
}

export interface Role {
  id: string;
  name: string;
  description: string | null;
  is_default: boolean;
  created_at: string;
  permissions: PermissionUpdate[];
}

export interface DeviceInfo {
  device_id: string;
  device_name: string;
  identity_public_key: string;
  registration_id: number;
  created_at: string;
}

export interface SyncResult {
  pushed: number;
  pulled: number;
  errors: string[];
  timestamp: string;
  /** This device's changes still to send when the run ended (its time ran out, or a push failed). */
  pending_outbound?: number;
  /** The run ended with more changes of other devices still at the relay. */
  more_inbound?: boolean;
  /** Changes from other devices the run gave up; the run's errors say where. */
  held_dropped?: number;
}

export interface SyncManagerStatus {
  mode: 'auto' | 'manual' | string;
  registered: boolean;
  device_id: string | null;
  pending_outbound: number;
  server_sequence: number;
  last_sync: string | null;
  last_sync_result: SyncResult | null;
  /** Why the relay refused or could not take this device's registration; set while unregistered. */
  registration_error?: string | null;
  /** Whether a relay address is set; without one sync is off. */
  relay_configured: boolean;
  /** When a sync run last had an answer from the relay; null until one had. */
  relay_reached_at: string | null;
  /** Changes pulled from other devices that wait here for a record not here yet. */
  held_inbound?: number;
  /** Since when the oldest of them waits ("YYYY-MM-DD HH:MM:SS", UTC); null when none waits. */
  held_oldest?: string | null;
}

export interface OplogEntry {
  sequence_id: number;
  entity_type: string;
  entity_id: string;
  op_type: 'INSERT' | 'UPDATE' | 'DELETE' | string;
  changed_fields: string | null;
  field_values: string | null;
  timestamp: string;
  device_id: string | null;
}

export type RelayTestResult = Record<string, unknown>;

export interface RedeemResult {
  /** Why the sync the redeem ran did not finish (the records come at the next sync); null when it ran clean. */
  sync_error: string | null;
  workspace_id: string;
  workspace_name: string;
}

/** What a device code added here, and sync_error as for an invite. */
export interface DeviceLinkResult {
  sync_error: string | null;
  workspaces: Workspace[];
}

export interface SearchResult {
  entity_type: string;
  entity_id: string;
  title: string;
  snippet: string;
}

export interface Activity {
  id: string;
  action: string;
  entity_type: string;
  entity_id: string;
  entity_name: string | null;
  details: string | null;
  user_id: string;
  created_at: string;
}

export interface Phone {
  id: string;
  phone_number: string;
  country_code: string;
  phone_type: string;
  is_primary: boolean;
}

export interface Email {
  id: string;
  email: string;
  email_type: string;
  is_primary: boolean;
}

export interface Social {
  id: string;
  platform: string;
  url: string;
}

export interface Address {
  id: string;
  address_type: string;
  street: string | null;
  city: string | null;
  state: string | null;
  postal_code: string | null;
  country: string | null;
  is_primary: boolean;
}

export interface PhoneInput {
  id?: string;
  phone_number: string;
  country_code?: string;
  phone_type?: string;
  is_primary?: boolean;
}

export interface EmailInput {
  id?: string;
  email: string;
  email_type?: string;
  is_primary?: boolean;
}

export interface SocialInput {
  id?: string;
  platform: string;
  url: string;
}

export interface AddressInput {
  id?: string;
  address_type?: string;
  street?: string | null;
  city?: string | null;
  state?: string | null;
  postal_code?: string | null;
  country?: string | null;
  is_primary?: boolean;
}

export interface Contact {
  id: string;
  first_name: string;
  last_name: string;
  email: string | null;
  phone: string | null;
  job_title: string | null;
  city: string | null;
  created_by: string;
  created_at: string;
  updated_at: string;
  primary_phone: string | null;
  primary_phone_code: string | null;
  primary_email: string | null;
  social_count: number;
  company_name: string | null;
}

export interface ContactFull extends Contact {
  phones: Phone[];
  emails: Email[];
  socials: Social[];
  addresses: Address[];
}

export interface ContactInput {
  first_name: string;
  last_name: string;
  email?: string | null;
  phone?: string | null;
  job_title?: string | null;
  city?: string | null;
}

export interface Company {
  id: string;
  name: string;
  domain: string | null;
  industry: string | null;
  size: string | null;
  address: string | null;
  city: string | null;
  website: string | null;
  description: string | null;
  manager_contact_id: string | null;
  manager_name: string | null;
  created_by: string;
  created_at: string;
  updated_at: string;
}

export interface CompanyFull extends Company {
  phones: Phone[];
  emails: Email[];
  socials: Social[];
  addresses: Address[];
}

export interface CompanyInput {
  name: string;
  domain?: string | null;
  industry?: string | null;
  size?: string | null;
  address?: string | null;
  city?: string | null;
  website?: string | null;
  description?: string | null;
  manager_contact_id?: string | null;
}

export interface CsvPreview {
  headers: string[];
  sample_rows: string[][];
  total_rows: number;
}

export interface CsvImportResult {
  imported: number;
  skipped: number;
  errors: string[];
}

export interface CsvColumnMapping {
  csv_column: number;
  crm_field: string;
}

export interface Deal {
  id: string;
  name: string;
  stage: string;
  amount: number | null;
  currency: string;
  close_date: string | null;
  company_id: string | null;
  contact_id: string | null;
  description: string | null;
  probability: number | null;
  created_at: string;
  pipeline_type: string | null;
  sub_status: string | null;
  source: string | null;
  owner_id: string | null;
  loss_reason: string | null;
  deal_manager_id: string | null;
  onboarding_status: string | null;
  company_name: string | null;
  contact_name: string | null;
  owner_name: string | null;
  created_by?: string;
  updated_at?: string;
  qualified_at?: string | null;
  converted_at?: string | null;
  closed_at?: string | null;
}

export interface DealInput {
  name: string;
  stage?: string | null;
  currency?: string | null;
  close_date?: string | null;
  company_id?: string | null;
  contact_id?: string | null;
  description?: string | null;
  pipeline_type?: string | null;
  sub_status?: string | null;
  source?: string | null;
  owner_id?: string | null;
  loss_reason?: string | null;
  deal_manager_id?: string | null;
  onboarding_status?: string | null;
  amount?: number | null;
  probability?: number | null;
}

export interface PipelineSummary {
  stage: string;
  count: number;
  total_amount: number;
}

export interface Product {
  id: string;
  workspace_id: string;
  name: string;
  description: string | null;
  price: number;
  currency: string;
  product_type: string;
  is_active: boolean;
  created_at: string;
}

export interface ProductInput {
  name: string;
  description?: string | null;
  price?: number | null;
  currency?: string | null;
  product_type?: string | null;
}

export interface Task {
  id: string;
  title: string;
  description: string | null;
  status: string;
  priority: string;
  due_date: string | null;
  completed_at: string | null;
  entity_type: string | null;
  entity_id: string | null;
  assignee_id: string | null;
  created_by: string;
  created_at: string;
  updated_at: string;
  parent_id: string | null;
  sort_order: number | null;
  status_id: string | null;
  estimate: string | null;
  list_id: string | null;
  assignee_name: string | null;
  status_name: string | null;
  status_color: string | null;
  subtask_count: number | null;
}

export interface TaskInput {
  title: string;
  description?: string | null;
  status?: string | null;
  priority?: string | null;
  due_date?: string | null;
  entity_type?: string | null;
  entity_id?: string | null;
  assignee_id?: string | null;
  parent_id?: string | null;
  status_id?: string | null;
  estimate?: string | null;
  list_id?: string | null;
}

/** The six filter values of a task list read; each null when not filtered. */
export interface TaskFilter {
  status?: string | null;
  statusId?: string | null;
  assigneeId?: string | null;
  entityType?: string | null;
  entityId?: string | null;
  parentId?: string | null;
}

export interface TaskList {
  id: string;
  workspace_id: string;
  name: string;
  description: string | null;
  color: string;
  sort_order: number;
  task_count: number | null;
  created_at: string;
}

export interface TaskStatus {
  id: string;
  workspace_id: string;
  name: string;
  color: string;
  group_name: string;
  sort_order: number;
  is_default: boolean;
}

export interface CreateListInput {
  name: string;
  description?: string | null;
  color?: string | null;
  statuses?: Array<{ name: string; color: string; group_name: string }>;
}

export interface Note {
  id: string;
  title: string | null;
  body: string;
  entity_type: string | null;
  entity_id: string | null;
  created_by: string;
  created_at: string;
  updated_at: string;
}

export interface NoteInput {
  title?: string | null;
  body: string;
  entity_type?: string | null;
  entity_id?: string | null;
}

export interface CalendarEvent {
  id: string;
  title: string;
  description: string | null;
  start_time: string;
  end_time: string;
  all_day: boolean;
  location: string | null;
  entity_type: string | null;
  entity_id: string | null;
  created_by: string;
  created_at: string;
  updated_at: string;
}

export interface CalendarEventInput {
  title: string;
  start_time: string;
  end_time: string;
  description?: string | null;
  location?: string | null;
  entity_type?: string | null;
  entity_id?: string | null;
  all_day?: boolean;
}

export interface Invoice {
  id: string;
  invoice_number: string;
  deal_id: string | null;
  company_id: string | null;
  contact_id: string | null;
  status: string;
  subtotal: number;
  tax_rate: number;
  tax_amount: number;
  total: number;
  currency: string;
  issue_date: string | null;
  due_date: string | null;
  paid_date: string | null;
  notes: string | null;
  created_by: string;
  created_at: string;
  updated_at: string;
  deal_name: string | null;
  company_name: string | null;
  contact_name: string | null;
}

export interface InvoiceItem {
  id: string;
  invoice_id: string;
  description: string;
  quantity: number;
  unit_price: number;
  amount: number;
  sort_order: number;
}

export interface InvoiceItemInput {
  id?: string;
  description: string;
  quantity?: number | null;
  unit_price?: number | null;
  sort_order?: number | null;
}

export interface InvoiceInput {
  deal_id?: string | null;
  company_id?: string | null;
  contact_id?: string | null;
  status?: string | null;
  currency?: string | null;
  issue_date?: string | null;
  due_date?: string | null;
  paid_date?: string | null;
  notes?: string | null;
  subtotal?: number | null;
  tax_rate?: number | null;
  items?: InvoiceItemInput[];
}

export interface InvoiceSettings {
  id: string;
  workspace_id: string;
  company_name: string | null;
  company_address: string | null;
  company_email: string | null;
  company_phone: string | null;
  company_website: string | null;
  logo_data: string | null;
  tax_id: string | null;
  default_currency: string;
  default_tax_rate: number;
  payment_instructions: string | null;
  bank_name: string | null;
  bank_address: string | null;
  routing_number: string | null;
  account_number: string | null;
  account_type: string | null;
  swift_bic: string | null;
  beneficiary_name: string | null;
  beneficiary_address: string | null;
  notes_template: string | null;
}

export interface CryptoAddress {
  id: string;
  workspace_id: string;
  network: string;
  address: string;
  label: string | null;
  sort_order: number;
}

export interface GoogleAuthStatus {
  connected: boolean;
  email: string | null;
}

export interface GoogleTokens {
  access_token: string;
  refresh_token: string | null;
  expires_at: number;
  email: string | null;
}

export interface GmailThread {
  id: string;
  subject: string;
  snippet: string;
  from: string;
  date: string;
  unread: boolean;
}

export interface GcalEvent {
  id: string;
  summary: string;
  start: string;
  end: string;
  location: string | null;
  description: string | null;
  html_link: string | null;
}

// Answers of commands the screens do not call; named here because the command contract
// (src/generated/commands.ts) names every command's answer.

export interface InviteCode {
  code: string;
  created_at: string;
  id: string;
  role_name: string | null;
  used_at: string | null;
  used_by: string | null;
}

export interface PlaceSuggestion {
  place_id: string;
  description: string;
  source: string;
}

export interface PlaceAddress {
  street: string;
  city: string;
  state: string;
  postal_code: string;
  country: string;
}

export interface OneTimePreKey {
  id: number;
  public_key: string;
}

export interface PreKeyBundle {
  device_id: string;
  registration_id: number;
  identity_key: string;
  signed_pre_key_id: number;
  signed_pre_key_public: string;
  signed_pre_key_signature: string;
  one_time_pre_keys: OneTimePreKey[];
}

export interface RemoteDevice {
  device_id: string;
  device_name: string;
  registered_at: string;
  last_seen: string;
}

export interface TaskLabel {
  id: string;
  workspace_id: string;
  name: string;
  color: string;
}

export interface UserSummary {
  display_name: string;
  id: string;
  username: string;
}

export interface WorkspaceMember {
  id: string;
  workspace_id: string;
  user_id: string;
  role: string;
  joined_at: string;
  username: string | null;
  display_name: string | null;
}

/** An account the relay knows, as sync_lookup_account answers it. */
export interface RelayAccount {
  user_id: string;
  username: string;
}
