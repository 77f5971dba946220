import { appConfig } from './config';
import { STOPPED_TEXT, hostStopped, markHostStopped } from './stopped';

// The page reaches the native side through exactly one function. The window
// host answers through a WebKit message handler, the browser host through a
// sealed same-origin POST; both answer the same JSON text.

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

// The browser host's calls are sealed under the page's key (AES-256-GCM under a
// key derived with HKDF-SHA256) and so are its answers, each bound to the call's
// counter (src/hosts/page_seal.h). The key is in no address: the page asks the
// host for it once per tab and keeps it, and the count of its calls, in session
// storage, so a reload goes on without asking again. Whatever takes the host's
// port once it has stopped receives nothing readable and cannot answer: the
// first call that does not connect, or whose answer does not open, stops the page
// (src/lib/stopped.ts), which then drops the key and sends nothing more.
export const BRIDGE_KEY_ITEM = 'dorvaneBridgeKey';
export const BRIDGE_COUNTER_ITEM = 'dorvaneBridgeCounter';
const KEY_HEADER = 'X-Dorvane-Key';
const SENT_BEFORE_SIGN_OUT = 'The call was sent before signing out and was refused';
const LEFT = 'The page was left before the call was answered';
const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { fatal: true });

type SealPart = 'call' | 'answer' | 'key';

function isPageKey(text: unknown): text is string {
  return typeof text === 'string' && /^[0-9a-f]{64}$/.test(text);
}

function readStored(item: string): string | null {
  try {
    return window.sessionStorage.getItem(item);
  } catch {
    return null;
  }
}

function writeStored(item: string, value: string | null): void {
  try {
    if (value === null) window.sessionStorage.removeItem(item);
    else window.sessionStorage.setItem(item, value);
  } catch {
    // Without session storage the key lives as long as this page does.
  }
}

interface PageKey {
  hex: string;
  counter: number;
  sealing: Promise<CryptoKey>;
}

let pageKey: PageKey | null = null;
let asking: Promise<PageKey> | null = null;
// While a sign-out is on its way no other call is sealed: they go out under the
// key its answer brings. `renewals` counts the sign-outs begun.
let renewing: Promise<void> | null = null;
let renewals = 0;
// A page being left (a reload, another address typed) sees its calls on their
// way fail after "pagehide": that is no sign of the host having gone, and the
// key must stay for the page that comes next in this tab.
let leaving = false;
if (typeof window !== 'undefined') {
  window.addEventListener('pagehide', () => {
    leaving = true;
  });
  window.addEventListener('pageshow', () => {
    leaving = false;
  });
}

function hexBytes(hex: string): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
  return bytes;
}

async function sealingKey(hex: string): Promise<CryptoKey> {
  const secret = await crypto.subtle.importKey('raw', hexBytes(hex), 'HKDF', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'HKDF', hash: 'SHA-256', salt: encoder.encode('dorvane-page'), info: encoder.encode('bridge') },
    secret,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

function usePageKey(hex: string, counter: number): PageKey {
  pageKey = { hex, counter, sealing: sealingKey(hex) };
  writeStored(BRIDGE_KEY_ITEM, hex);
  writeStored(BRIDGE_COUNTER_ITEM, String(counter));
  return pageKey;
}

function keptPageKey(): PageKey | null {
  if (pageKey) return pageKey;
  const hex = readStored(BRIDGE_KEY_ITEM);
  const counter = Number(readStored(BRIDGE_COUNTER_ITEM) ?? '0');
  if (!isPageKey(hex) || !Number.isSafeInteger(counter) || counter < 0) return null;
  return usePageKey(hex, counter);
}

// The count kept in session storage is the one that counts: another script of
// this origin calling with the key counts there too.
function nextCounter(key: PageKey): number {
  const kept = Number(readStored(BRIDGE_COUNTER_ITEM) ?? '0');
  key.counter = Math.max(key.counter, Number.isSafeInteger(kept) ? kept : 0) + 1;
  writeStored(BRIDGE_COUNTER_ITEM, String(key.counter));
  return key.counter;
}

// The host answers the ask once per session pair and ends the pair on a second
// one, so a tab asks only while it has no key at all.
function askPageKey(): Promise<PageKey> {
  asking ??= (async () => {
    const response = await fetch('/__dorvane/key', {
      method: 'POST',
      headers: { 'X-Dorvane-Bridge': '1' },
      credentials: 'same-origin',
      cache: 'no-store',
    });
    const text = await response.text();
    if (response.status !== 200 || !isPageKey(text)) throw new Error('no page key');
    return usePageKey(text, 0);
  })();
  return asking;
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function sealedWith(part: SealPart, counter: number) {
  return encoder.encode(`dorvane-page ${part} ${counter}`);
}

async function seal(key: CryptoKey, part: SealPart, counter: number, text: string): Promise<string> {
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const sealed = new Uint8Array(
    await crypto.subtle.encrypt(
      { name: 'AES-GCM', iv, additionalData: sealedWith(part, counter) },
      key,
      encoder.encode(text),
    ),
  );
  const out = new Uint8Array(iv.length + sealed.length);
  out.set(iv);
  out.set(sealed, iv.length);
  return toBase64(out);
}

async function open(key: CryptoKey, part: SealPart, counter: number, text: unknown): Promise<string> {
  if (typeof text !== 'string') throw new Error('not sealed');
  const bytes = fromBase64(text);
  if (bytes.length < 12 + 16) throw new Error('not sealed');
  const plain = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: bytes.subarray(0, 12), additionalData: sealedWith(part, counter) },
    key,
    bytes.subarray(12),
  );
  return decoder.decode(plain);
}

function stopPage(): never {
  pageKey = null;
  asking = null;
  writeStored(BRIDGE_KEY_ITEM, null);
  writeStored(BRIDGE_COUNTER_ITEM, null);
  markHostStopped();
  throw STOPPED_TEXT;
}

async function sendSealed(body: string, epoch: number): Promise<string> {
  try {
    if (!keptPageKey()) await askPageKey();
    // The key and its next counter are taken together, with no wait in between.
    const key = pageKey;
    if (!key) throw new Error('no page key');
    const counter = nextCounter(key);
    const sealing = await key.sealing;
    const sealed = await seal(sealing, 'call', counter, body);
    if (hostStopped()) throw new Error('stopped');
    const response = await fetch('/__dorvane/call', {
      method: 'POST',
      headers: { 'X-Dorvane-Bridge': '1', 'Content-Type': 'application/json' },
      body: JSON.stringify({ counter, sealed }),
      credentials: 'same-origin',
      cache: 'no-store',
    });
    if (response.status !== 200) throw new Error('refused');
    const answer = (await response.json()) as { sealed?: unknown } | null;
    const text = await open(sealing, 'answer', counter, answer?.sealed);
    const renewed = response.headers.get(KEY_HEADER);
    if (renewed !== null) {
      const next = await open(sealing, 'key', counter, renewed);
      if (!isPageKey(next)) throw new Error('not a page key');
      usePageKey(next, 0);
    }
    return text;
  } catch {
    if (leaving) throw LEFT;
    // A call sealed under the key a sign-out has since replaced is refused by a
    // host that is still there: only the sign-out's own answer tells which.
    if (epoch < renewals && !hostStopped()) {
      if (renewing) await renewing;
      if (!hostStopped()) throw SENT_BEFORE_SIGN_OUT;
    }
    return stopPage();
  }
}

async function viaHttp(name: string, body: string): Promise<unknown> {
  if (hostStopped()) throw STOPPED_TEXT;
  while (renewing) await renewing;
  if (hostStopped()) throw STOPPED_TEXT;
  if (name !== 'logout') return readAnswer(await sendSealed(body, renewals));
  let done = () => {};
  renewing = new Promise<void>((resolve) => {
    done = resolve;
  });
  const epoch = ++renewals;
  try {
    return readAnswer(await sendSealed(body, epoch));
  } finally {
    renewing = null;
    done();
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
