import type { EmailRow, PhoneRow } from '../child-lists/rows';

// The contact row keeps its own `phone` and `email` beside the child lists,
// because the server's search and the fallback displays read only those two.

const filled = (text: string | null | undefined) => text != null && text.trim() !== '';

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
