import { STOPPED_TEXT, hostStopped, markHostStopped } from './stopped';

// The browser host's side of the bridge: calls and answers sealed under this
// tab's page key (AES-256-GCM under a key derived with HKDF-SHA256), each bound
// to the call's counter (src/hosts/page_seal.h). The key is in no address: a tab
// asks the host for one and keeps it, its tab id and the count of its calls in
// session storage, so a reload goes on without asking again. Every tab has a key
// of its own, so a second tab or a reload never disturbs another. Whatever takes
// the host's port once it has stopped receives nothing readable and cannot
// answer: the first call that does not connect, or whose answer does not open,
// stops the page (src/lib/stopped.ts), which then drops the key and sends
// nothing more.
export const BRIDGE_KEY_ITEM = 'dorvaneBridgeKey';
export const BRIDGE_TAB_ITEM = 'dorvaneBridgeTab';
export const BRIDGE_COUNTER_ITEM = 'dorvaneBridgeCounter';
export const SENT_BEFORE_SIGN_OUT = 'The call was sent before signing out and was refused';
/** What the host answers a tab that has not signed in since a sign-out retired its key. */
export const SIGNED_OUT = 'Signed out: sign in again to go on';
// The host took this tab's key (another tab signed out, or the tab sat idle while many others
// asked for keys): its answer brings the new key, sealed under the old one, and the call was not
// run, so it goes out again under the new key.
const KEY_RENEWED = "The tab's key was renewed; the call was not run and is sent again";
export const HOST_BUSY = 'Dorvane is busy: too many tabs asked for a key at once. Try again in a moment.';
const KEY_ASK_WAIT_MS = 1000;
const KEY_ASK_TRIES = 30;
const LEFT = 'The page was left before the call was answered';
const KEY_HEADER = 'X-Dorvane-Key';
const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { fatal: true });

type SealPart = 'call' | 'answer' | 'key';

const isPageKey = (text: unknown): text is string => typeof text === 'string' && /^[0-9a-f]{64}$/.test(text);
const isTabId = (text: unknown): text is string => typeof text === 'string' && /^[0-9a-f]{32}$/.test(text);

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
  tab: string;
  hex: string;
  counter: number;
  sealing: Promise<CryptoKey>;
}

interface KeptKey {
  tab: string;
  hex: string;
  counter: number;
}

let pageKey: PageKey | null = null;
let loading: Promise<PageKey> | null = null;
// While a sign-out is on its way no other call is sealed: they go out under the
// key its answer brings. `renewals` counts the sign-outs begun.
let renewing: Promise<void> | null = null;
let renewals = 0;
// A page being left (a reload, another address typed) sees its calls on their
// way fail after "pagehide": that is no sign of the host having gone, and the
// key must stay for the page that comes next in this tab.
let leaving = false;

// A duplicated tab (and a window this page opens) starts with a copy of the
// session storage, key and count included, and two pages counting under one key
// refuse each other's calls. So each page holds a lock named by its tab id while
// it lives: a page that finds the lock of its kept tab held is a copy, and asks
// for a key of its own. The page before a reload lets go of the lock as it is
// unloaded, which the next one waits a moment for (should it not, the next one
// asks too, which costs nothing). Without locks a page cannot tell, and asks at
// every load.
const PREDECESSOR_WAIT_MS = 500;
let releaseTab: (() => void) | null = null;

function holdTab(tab: string, wait: boolean): Promise<boolean> {
  const locks = typeof navigator === 'undefined' ? undefined : navigator.locks;
  if (!locks) return Promise.resolve(false);
  const options: LockOptions = wait ? { signal: AbortSignal.timeout(PREDECESSOR_WAIT_MS) } : { ifAvailable: true };
  return new Promise<boolean>((resolve) => {
    locks
      .request(`dorvane-tab ${tab}`, options, (lock) => {
        if (!lock) {
          resolve(false);
          return undefined;
        }
        return new Promise<void>((release) => {
          releaseTab?.();
          releaseTab = release;
          resolve(true);
        });
      })
      .catch(() => resolve(false));
  });
}

function keptKey(): KeptKey | null {
  const tab = readStored(BRIDGE_TAB_ITEM);
  const hex = readStored(BRIDGE_KEY_ITEM);
  const counter = Number(readStored(BRIDGE_COUNTER_ITEM) ?? '0');
  if (!isTabId(tab) || !isPageKey(hex) || !Number.isSafeInteger(counter) || counter < 0) return null;
  return { tab, hex, counter };
}

// The kept tab's lock is claimed as the page loads, before any call: a copy
// made of this tab from now on finds it taken.
let claim: { tab: string; held: Promise<boolean> } | null = null;
if (typeof window !== 'undefined') {
  window.addEventListener('pagehide', () => {
    leaving = true;
  });
  window.addEventListener('pageshow', () => {
    leaving = false;
  });
  const kept = keptKey();
  if (kept) claim = { tab: kept.tab, held: holdTab(kept.tab, true) };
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

function usePageKey(tab: string, hex: string, counter: number): PageKey {
  pageKey = { tab, hex, counter, sealing: sealingKey(hex) };
  writeStored(BRIDGE_TAB_ITEM, tab);
  writeStored(BRIDGE_KEY_ITEM, hex);
  writeStored(BRIDGE_COUNTER_ITEM, String(counter));
  return pageKey;
}

// The key kept in session storage is the tab's: another script of this origin
// that took a renewed key for this tab stored it there, and the old one is
// retired on the host.
function currentKey(): PageKey | null {
  const kept = keptKey();
  if (pageKey && kept && kept.tab === pageKey.tab && kept.hex !== pageKey.hex)
    pageKey = { tab: kept.tab, hex: kept.hex, counter: kept.counter, sealing: sealingKey(kept.hex) };
  return pageKey;
}

// The count kept in session storage is the one that counts: another script of
// this origin calling with the key counts there too.
function nextCounter(key: PageKey): number {
  const kept = Number(readStored(BRIDGE_COUNTER_ITEM) ?? '0');
  key.counter = Math.max(key.counter, Number.isSafeInteger(kept) ? kept : 0) + 1;
  writeStored(BRIDGE_COUNTER_ITEM, String(key.counter));
  return key.counter;
}

class HostBusy extends Error {}

// A host that refuses the ask for now (429: asks came too fast, or every tab is in use) is there:
// the ask goes out again a moment later, and the tab's typing stays where it is.
async function askPageKey(): Promise<{ tab: string; key: string }> {
  for (let tries = 1; ; tries++) {
    const response = await fetch('/__dorvane/key', {
      method: 'POST',
      headers: { 'X-Dorvane-Bridge': '1' },
      credentials: 'same-origin',
      cache: 'no-store',
    });
    if (response.status === 429) {
      if (tries >= KEY_ASK_TRIES) throw new HostBusy();
      await new Promise((resolve) => setTimeout(resolve, KEY_ASK_WAIT_MS));
      continue;
    }
    if (response.status !== 200) throw new Error('no page key');
    const answer = (await response.json()) as { tab?: unknown; key?: unknown } | null;
    if (!isTabId(answer?.tab) || !isPageKey(answer?.key)) throw new Error('no page key');
    return { tab: answer.tab, key: answer.key };
  }
}

// This tab's key: the kept one while no other page holds it, else a new one.
function tabKey(): Promise<PageKey> {
  if (pageKey) return Promise.resolve(pageKey);
  loading ??= (async () => {
    const kept = keptKey();
    if (kept) {
      const held = claim?.tab === kept.tab ? claim.held : holdTab(kept.tab, true);
      if (await held) return usePageKey(kept.tab, kept.hex, kept.counter);
    }
    const fresh = await askPageKey();
    await holdTab(fresh.tab, false);
    return usePageKey(fresh.tab, fresh.key, 0);
  })();
  return loading;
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
  loading = null;
  claim = null;
  writeStored(BRIDGE_TAB_ITEM, null);
  writeStored(BRIDGE_KEY_ITEM, null);
  writeStored(BRIDGE_COUNTER_ITEM, null);
  releaseTab?.();
  releaseTab = null;
  markHostStopped();
  throw STOPPED_TEXT;
}

function isKeyRenewed(text: string): boolean {
  try {
    const answer = JSON.parse(text) as { ok?: unknown; error?: unknown } | null;
    return answer?.ok === false && answer.error === KEY_RENEWED;
  } catch {
    return false;
  }
}

async function sendSealed(body: string, epoch: number): Promise<string> {
  try {
    // A renewed key is used at once; a second renewal in a row (another sign-out in between)
    // is taken the same way.
    for (let renewedKeys = 0; ; renewedKeys++) {
      await tabKey();
      // The key and its next counter are taken together, with no wait in between.
      const key = currentKey();
      if (!key) throw new Error('no page key');
      const counter = nextCounter(key);
      const sealing = await key.sealing;
      const sealed = await seal(sealing, 'call', counter, body);
      if (hostStopped()) throw new Error('stopped');
      const response = await fetch('/__dorvane/call', {
        method: 'POST',
        headers: { 'X-Dorvane-Bridge': '1', 'Content-Type': 'application/json' },
        body: JSON.stringify({ tab: key.tab, counter, sealed }),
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
        // Another call of this tab may have brought the same key already.
        if (pageKey?.hex !== next) usePageKey(key.tab, next, 0);
        if (isKeyRenewed(text) && renewedKeys < 3) continue;
      }
      return text;
    }
  } catch (e) {
    if (leaving) throw LEFT;
    if (e instanceof HostBusy) {
      loading = null;
      throw HOST_BUSY;
    }
    // A call sealed under the key a sign-out has since replaced is refused by a
    // host that is still there: only the sign-out's own answer tells which.
    if (epoch < renewals && !hostStopped()) {
      if (renewing) await renewing;
      if (!hostStopped()) throw SENT_BEFORE_SIGN_OUT;
    }
    return stopPage();
  }
}

/**
 * Sends one call text ({cmd, args}) sealed to the browser host and resolves
 * with the answer text it opens. Rejects with a plain string: the stopped text
 * once the host is gone (and for every call after), or why the call went
 * unanswered while the host is there.
 */
export async function sendPageCall(name: string, body: string): Promise<string> {
  if (hostStopped()) throw STOPPED_TEXT;
  while (renewing) await renewing;
  if (hostStopped()) throw STOPPED_TEXT;
  if (name !== 'logout') return sendSealed(body, renewals);
  let done = () => {};
  renewing = new Promise<void>((resolve) => {
    done = resolve;
  });
  const epoch = ++renewals;
  try {
    return await sendSealed(body, epoch);
  } finally {
    renewing = null;
    done();
  }
}
