import { syncLookupAccount } from '@/hooks/commands';
import type { RelayAccount } from '@/lib/types';

export type FoundAccount = RelayAccount;

/** The typed user name as the relay knows it: without blanks around it, in lower case. */
export function lookup_name(typed: string): string {
  return typed.trim().toLowerCase();
}

/** A look-up's answer: the account, no account, or why the relay could not be asked. */
export type LookupAnswer = { state: 'found'; account: FoundAccount } | { state: 'not_found' } | { state: 'failed'; error: string };

/**
 * Asks the relay, through the native relay client, whether an account exists. Only an
 * answer of the relay itself can say "not found": a relay that cannot be reached, or
 * answers what cannot be read, is a failure with the native side's sentence.
 */
export async function lookup_account(
  name: string,
  ask: (name: string) => Promise<FoundAccount | null> = syncLookupAccount,
): Promise<LookupAnswer> {
  try {
    const account = await ask(name);
    return account && account.user_id !== '' && account.username !== ''
      ? { state: 'found', account }
      : { state: 'not_found' };
  } catch (e) {
    return { state: 'failed', error: typeof e === 'string' ? e : e instanceof Error ? e.message : String(e) };
  }
}

/** A role chosen by its value (the name in lower case) belongs to the first role of that name. */
export function role_for_value<R extends { name: string }>(roles: readonly R[] | undefined, value: string): R | undefined {
  return (roles ?? []).find((role) => role.name.toLowerCase() === value);
}

export function capitalized(text: string): string {
  return text === '' ? text : text[0].toUpperCase() + text.slice(1);
}
