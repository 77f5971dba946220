// The four child lists a contact or company owns, as the editors hold them.
// A row loaded for editing keeps its id so a save overwrites it in place; a
// row added in a sheet has none and is created.

import type { Address, Email, Phone, Social } from '@/lib/types';

/** A stored child row as an editor holds it: the same fields, the id only once stored. */
type EditableRow<T extends { id: string }> = Omit<T, 'id'> & { id?: string };

export type PhoneRow = EditableRow<Phone>;
export type EmailRow = EditableRow<Email>;
export type SocialRow = EditableRow<Social>;
export type AddressRow = EditableRow<Address>;

export interface ChildLists {
  phones: PhoneRow[];
  emails: EmailRow[];
  socials: SocialRow[];
  addresses: AddressRow[];
}

export const PHONE_TYPES = ['mobile', 'work', 'home', 'fax', 'other'] as const;
export const EMAIL_TYPES = ['work', 'personal', 'other'] as const;
export const ADDRESS_TYPES = ['work', 'home', 'other'] as const;

export function type_label(word: string): string {
  return word === '' ? word : word[0].toUpperCase() + word.slice(1);
}

export interface SocialPlatform {
  id: string;
  label: string;
  placeholder: string;
}

export const SOCIAL_PLATFORMS: readonly SocialPlatform[] = [
  { id: 'facebook', label: 'Facebook', placeholder: 'facebook.com/username' },
  { id: 'whatsapp', label: 'WhatsApp', placeholder: '+1234567890' },
  { id: 'instagram', label: 'Instagram', placeholder: 'instagram.com/username' },
  { id: 'youtube', label: 'YouTube', placeholder: 'youtube.com/@channel' },
  { id: 'tiktok', label: 'TikTok', placeholder: 'tiktok.com/@username' },
  { id: 'wechat', label: 'WeChat', placeholder: 'WeChat ID' },
  { id: 'telegram', label: 'Telegram', placeholder: 't.me/username' },
  { id: 'messenger', label: 'Messenger', placeholder: 'm.me/username' },
  { id: 'signal', label: 'Signal', placeholder: '+1234567890' },
  { id: 'linkedin', label: 'LinkedIn', placeholder: 'linkedin.com/in/username' },
  { id: 'twitter', label: 'X (Twitter)', placeholder: 'x.com/username' },
];

export function social_platform(id: string): SocialPlatform | undefined {
  return SOCIAL_PLATFORMS.find((platform) => platform.id === id);
}

// Stored rows may name a platform this build does not know; show it as stored.
export function social_label(id: string): string {
  return social_platform(id)?.label ?? id;
}

export function new_phone_row(list: readonly PhoneRow[], phone_type = 'mobile'): PhoneRow {
  return { phone_number: '', country_code: '+1', phone_type, is_primary: list.length === 0 };
}

export function new_email_row(list: readonly EmailRow[]): EmailRow {
  return { email: '', email_type: 'work', is_primary: list.length === 0 };
}

export function new_social_row(): SocialRow {
  return { platform: 'linkedin', url: '' };
}

export function new_address_row(list: readonly AddressRow[]): AddressRow {
  return {
    address_type: 'work',
    street: '',
    city: '',
    state: '',
    postal_code: '',
    country: '',
    is_primary: list.length === 0,
  };
}

interface Flagged {
  is_primary: boolean;
}

export function set_primary<T extends Flagged>(list: readonly T[], index: number): T[] {
  return list.map((row, i) => ({ ...row, is_primary: i === index }));
}

// Removing the primary row hands the flag to the first row left, so a list
// never loses its primary through a removal.
export function remove_flagged<T extends Flagged>(list: readonly T[], index: number): T[] {
  const rest = list.filter((_, i) => i !== index);
  if (rest.length > 0 && !rest.some((row) => row.is_primary)) {
    rest[0] = { ...rest[0], is_primary: true };
  }
  return rest;
}

export function replace_row<T>(list: readonly T[], index: number, row: T): T[] {
  return list.map((old, i) => (i === index ? row : old));
}

// The address a social chip or website chip hands to the opener: the same rule
// for every platform; the safe-link helper still checks what comes out.
export function web_link(text: string): string {
  return text.startsWith('http') ? text : `https://${text}`;
}

function filled(value: string | null | undefined): value is string {
  return value != null && value !== '';
}

export function location_line(address: {
  street?: string | null;
  city?: string | null;
  state?: string | null;
  country?: string | null;
}): string {
  const cityState = [address.city, address.state].filter(filled).join(', ');
  if (cityState !== '') return cityState;
  if (filled(address.street)) return address.street;
  if (filled(address.country)) return address.country;
  return '';
}

export function rows_for_edit<T extends { id?: string }>(rows: readonly T[] | undefined): T[] {
  return (rows ?? []).map((row) => ({ ...row }));
}
