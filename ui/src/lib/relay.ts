import { appConfig } from './config';

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]', '::1']);

/**
 * The full address of a relay endpoint the page calls itself. The page only
 * talks to the relay over https; plain http is accepted for a loopback relay
 * (tests, a relay on this machine). Throws an Error otherwise.
 */
export function relayUrl(path: string, base: string = appConfig().relayBaseUrl): string {
  let url: URL;
  try {
    url = new URL(base.replace(/\/+$/, '') + path);
  } catch {
    throw new Error(`Relay address is not set or not valid: ${base}`);
  }
  const secure = url.protocol === 'https:' || (url.protocol === 'http:' && LOOPBACK.has(url.hostname));
  if (!secure) throw new Error(`Relay address must use https: ${base}`);
  return url.href;
}
