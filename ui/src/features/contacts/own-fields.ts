import type { ChildLists, EmailRow, PhoneRow } from '../child-lists/rows';
import { phone_digits } from '../child-lists/phone';
import { parse_phone_entry } from '../child-lists/phone_entry';

// The contact row keeps its own `phone` and `email` beside the child lists,
// because the server's search and the fallback displays read only those two.

const filled = (text: string | null | undefined): text is string => text != null && text.trim() !== '';

export function own_phone(phones: readonly PhoneRow[]): string | undefined {
  const row =
    phones.find((p) => p.is_primary && filled(p.phone_number)) ??
    phones.find((p) => filled(p.phone_number));
  return row ? `${row.country_code || '+1'} ${row.phone_number}` : undefined;
}

export function own_email(emails: readonly EmailRow[]): string | undefined {
  const row = emails.find((e) => e.is_primary && filled(e.email)) ?? emails.find((e) => filled(e.email));
  return row?.email;
}

// An imported contact holds its phone and e-mail in its own columns only. The edit sheet shows
// such a value as a row of its list (primary when the list has none), so a save keeps it unless
// the user removes that row, and a phone added beside it does not replace it.
function own_phone_row(phone: string): Omit<PhoneRow, 'is_primary'> {
  const entry = parse_phone_entry(phone, '+1');
  if (entry.state === 'complete') return { country_code: entry.dial, phone_number: entry.digits, phone_type: 'mobile' };
  return { country_code: '+1', phone_number: phone_digits(phone), phone_type: 'mobile' };
}

export function lists_with_own_fields(
  lists: ChildLists,
  own: { phone?: string | null; email?: string | null },
): ChildLists {
  let { phones, emails } = lists;
  if (filled(own.phone)) {
    const row = own_phone_row(own.phone);
    if (row.phone_number !== '' && !phones.some((p) => phone_digits(p.phone_number) === row.phone_number)) {
      phones = [...phones, { ...row, is_primary: !phones.some((p) => p.is_primary) }];
    }
  }
  if (filled(own.email)) {
    const address = own.email.trim();
    if (!emails.some((e) => e.email.trim().toLowerCase() === address.toLowerCase())) {
      emails = [...emails, { email: address, email_type: 'work', is_primary: !emails.some((e) => e.is_primary) }];
    }
  }
  return { ...lists, phones, emails };
}

// The phone the record's own column takes on a save: the list's own phone, written as it was
// stored when that is still the row the stored text stands for (an imported "(555) 000-0000
// ext 12" keeps its form and extension); null once no row has a number.
export function own_phone_on_save(phones: readonly PhoneRow[], stored: string | null | undefined): string | null {
  const chosen = own_phone(phones);
  if (chosen === undefined) return null;
  if (filled(stored)) {
    const row = own_phone_row(stored);
    if (chosen === `${row.country_code} ${row.phone_number}`) return stored;
  }
  return chosen;
}

// The address whose Gmail threads the detail page lists.
export function gmail_address(
  emails: ReadonlyArray<{ email: string; is_primary: boolean }> | undefined,
  fallback: string | null | undefined,
): string {
  const list = emails ?? [];
  const primary = list.find((e) => e.is_primary)?.email;
  if (primary) return primary;
  const first = list[0]?.email;
  if (first) return first;
  return fallback ?? '';
}
