import { appConfig } from './config';
import { SIGNED_OUT, sendPageCall } from './pageSeal';
import { useAuthStore } from './stores';

// The page reaches the native side through exactly one function. The window
// host answers through a WebKit message handler, the browser host through a
// sealed same-origin POST (src/lib/pageSeal.ts); both answer the same JSON text.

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

async function viaHttp(name: string, body: string): Promise<unknown> {
  try {
    return readAnswer(await sendPageCall(name, body));
  } catch (e) {
    // The browser host refuses every call of a tab that has not signed in since a sign-out
    // (in this tab or another): this tab shows the sign-in screen from here on.
    if (e === SIGNED_OUT) useAuthStore.getState().endSessionHere();
    throw e;
  }
}

/**
 * Calls a native command. Resolves with its JSON value; rejects with its
 * error text as a plain string, never an Error object, so screens can show
 * it unchanged. No time-out, retry or translation.
 */
export function callCommand<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  const body = JSON.stringify({ cmd: name, args });
  const useWebkit = appConfig().bridge === 'webkit' || Boolean(window.webkit?.messageHandlers?.dorvane);
  return (useWebkit ? viaWebkit(body) : viaHttp(name, body)) as Promise<T>;
}
