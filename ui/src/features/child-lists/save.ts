import type { AddressRow, ChildLists, EmailRow, PhoneRow, SocialRow } from './rows';

// Writes a contact's or company's four child lists after the owning record.
// Each save replaces the owner's whole list of that kind, so the caller must
// only ever hand over lists it has really loaded.

export type ChildKind = 'phones' | 'emails' | 'socials' | 'addresses';
export const CHILD_KINDS: readonly ChildKind[] = ['phones', 'emails', 'socials', 'addresses'];

export type SaveMode = 'create' | 'edit';

// One save call per kind, bound by the screen to its owner's save hook.
export type ChildSavers = {
  [K in ChildKind]: (ownerId: string, rows: ChildLists[K]) => Promise<unknown>;
};

export interface ChildSaveOutcome {
  // Kinds whose save failed, in kind order; empty when everything was written.
  failed: ChildKind[];
  // The first failure's text in kind order, or null.
  error: string | null;
}

const blank = (value: string | null | undefined) => value == null || value.trim() === '';

function rows_with_content(lists: ChildLists): ChildLists {
  return {
    phones: lists.phones.filter((row: PhoneRow) => !blank(row.phone_number)),
    emails: lists.emails.filter((row: EmailRow) => !blank(row.email)),
    socials: lists.socials.filter((row: SocialRow) => !blank(row.url)),
    addresses: lists.addresses.filter((row: AddressRow) => !(blank(row.street) && blank(row.city))),
  };
}

// The calls a save makes, in kind order: create mode skips blank rows and
// kinds left empty; edit mode sends all four lists exactly as held, so an
// emptied list clears that kind.
export function planned_child_saves(
  lists: ChildLists,
  mode: SaveMode,
  kinds: readonly ChildKind[] = CHILD_KINDS,
): Array<{ kind: ChildKind; rows: ChildLists[ChildKind] }> {
  const chosen = mode === 'create' ? rows_with_content(lists) : lists;
  return CHILD_KINDS.filter((kind) => kinds.includes(kind))
    .map((kind) => ({ kind, rows: chosen[kind] }))
    .filter((call) => mode === 'edit' || call.rows.length > 0);
}

function error_text(reason: unknown): string {
  return String(reason);
}

// Sends the saves together and waits for every one, so a failure never leaves
// a save still running behind the caller's back. `kinds` lets a sheet retry
// only the kinds that failed last time.
export async function settle_child_lists(
  savers: ChildSavers,
  ownerId: string,
  lists: ChildLists,
  mode: SaveMode,
  kinds: readonly ChildKind[] = CHILD_KINDS,
): Promise<ChildSaveOutcome> {
  const calls = planned_child_saves(lists, mode, kinds);
  const results = await Promise.allSettled(
    calls.map(({ kind, rows }) =>
      (savers[kind] as (id: string, rows: unknown) => Promise<unknown>)(ownerId, rows),
    ),
  );
  const failed: ChildKind[] = [];
  let error: string | null = null;
  results.forEach((result, i) => {
    if (result.status === 'rejected') {
      failed.push(calls[i].kind);
      error ??= error_text(result.reason);
    }
  });
  return { failed, error };
}

// Resolves once all writes have finished; rejects with the first failure's text.
export async function save_child_lists(
  savers: ChildSavers,
  ownerId: string,
  lists: ChildLists,
  mode: SaveMode,
): Promise<void> {
  const outcome = await settle_child_lists(savers, ownerId, lists, mode);
  if (outcome.error !== null) throw outcome.error;
}
