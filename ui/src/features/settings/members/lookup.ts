import { relayUrl } from '@/lib/relay';

export interface FoundAccount {
  user_id: string;
  username: string;
}

/** The typed user name as the relay knows it: without blanks around it, in lower case. */
export function lookup_name(typed: string): string {
  return typed.trim().toLowerCase();
}

/**
 * Asks the relay whether an account exists. Only the reply body counts; any
 * failure (network, an address the page may not call, a body that is not
 * JSON, a reply without both ids) reads as not found.
 */
export async function lookup_account(
  name: string,
  fetcher: (url: string) => Promise<{ json(): Promise<unknown> }> = (url) => fetch(url),
): Promise<FoundAccount | null> {
  try {
    const reply = (await (await fetcher(relayUrl(`/devices/lookup/${encodeURIComponent(name)}`))).json()) as Record<
      string,
      unknown
    > | null;
    if (
      reply &&
      reply.found === true &&
      typeof reply.user_id === 'string' &&
      reply.user_id !== '' &&
      typeof reply.username === 'string' &&
      reply.username !== ''
    ) {
      return { user_id: reply.user_id, username: reply.username };
    }
    return null;
  } catch {
    return null;
  }
}

/** A role chosen by its value (the name in lower case) belongs to the first role of that name. */
export function role_for_value<R extends { name: string }>(roles: readonly R[] | undefined, value: string): R | undefined {
  return (roles ?? []).find((role) => role.name.toLowerCase() === value);
}

export function capitalized(text: string): string {
  return text === '' ? text : text[0].toUpperCase() + text.slice(1);
}
