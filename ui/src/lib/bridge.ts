import { appConfig } from './config';

// The page reaches the native side through exactly one function. The window
// host answers through a WebKit message handler, the browser host through a
// same-origin POST; both answer the same JSON text.

declare global {
  interface Window {
    webkit?: {
      messageHandlers?: {
        dorvane?: { postMessage(message: string): Promise<unknown> };
      };
    };
  }
}

export type CommandArgs = Record<string, unknown>;

interface BridgeAnswer {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

function readAnswer(text: unknown): unknown {
  if (typeof text !== 'string') throw 'Bridge answered something that is not text';
  let answer: BridgeAnswer;
  try {
    answer = JSON.parse(text) as BridgeAnswer;
  } catch {
    throw `Bridge answered unreadable text: ${text.slice(0, 200)}`;
  }
  if (answer === null || typeof answer !== 'object') throw 'Bridge answered an unreadable value';
  if (answer.ok) return answer.value === undefined ? null : answer.value;
  throw typeof answer.error === 'string' ? answer.error : errorText(answer.error);
}

async function viaWebkit(body: string): Promise<unknown> {
  const handler = window.webkit?.messageHandlers?.dorvane;
  if (!handler) throw 'The window bridge is not available';
  let reply: unknown;
  try {
    reply = await handler.postMessage(body);
  } catch (e) {
    throw errorText(e);
  }
  return readAnswer(reply);
}

// The browser host hands this page a key in the one-time address's fragment
// (#dorvane-key=...): it is kept for this tab only and sent with every call,
// so a page of another origin holding the host's cookie still cannot call.
// The host renews it when the user signs out (the X-Dorvane-Key answer header).
export const BRIDGE_KEY_ITEM = 'dorvaneBridgeKey';
const KEY_HEADER = 'X-Dorvane-Key';

/** Moves a key in the address's fragment into session storage and off the address. */
export function takeBridgeKeyFromAddress(): void {
  if (typeof window === 'undefined') return;
  const match = /^#dorvane-key=([0-9a-f]+)$/.exec(window.location.hash);
  if (!match) return;
  try {
    window.sessionStorage.setItem(BRIDGE_KEY_ITEM, match[1]);
  } catch {
    // Without session storage the calls go out without the key and are refused.
  }
  window.history.replaceState(window.history.state, '', window.location.pathname + window.location.search);
}

function bridgeKey(): string {
  try {
    return window.sessionStorage.getItem(BRIDGE_KEY_ITEM) ?? '';
  } catch {
    return '';
  }
}

takeBridgeKeyFromAddress();

async function viaHttp(body: string): Promise<unknown> {
  let response: Response;
  try {
    response = await fetch('/__dorvane/call', {
      method: 'POST',
      headers: { 'X-Dorvane-Bridge': '1', 'Content-Type': 'application/json', [KEY_HEADER]: bridgeKey() },
      body,
      credentials: 'same-origin',
    });
  } catch (e) {
    throw errorText(e);
  }
  const renewed = response.headers.get(KEY_HEADER);
  if (renewed) {
    try {
      window.sessionStorage.setItem(BRIDGE_KEY_ITEM, renewed);
    } catch {
      // As above.
    }
  }
  const text = await response.text().catch(() => '');
  if (!response.ok && !text.startsWith('{')) throw `Bridge refused the call (HTTP ${response.status})`;
  return readAnswer(text);
}

/**
 * Calls a native command. Resolves with its JSON value; rejects with its
 * error text as a plain string, never an Error object, so screens can show
 * it unchanged. No time-out, retry or translation.
 */
export function callCommand<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  const body = JSON.stringify({ cmd: name, args });
  const useWebkit = appConfig().bridge === 'webkit' || Boolean(window.webkit?.messageHandlers?.dorvane);
  return (useWebkit ? viaWebkit(body) : viaHttp(body)) as Promise<T>;
}
