// The host writes window.__DORVANE_CONFIG__ from /dorvane-config.js before the
// application script runs, so the page and the native relay client share one
// relay address. Without it (unit tests, a bare dev server) defaults apply.

export type BridgeKind = 'webkit' | 'http';

export interface DorvaneConfig {
  relayBaseUrl: string;
  bridge: BridgeKind;
  version: string;
}

declare global {
  interface Window {
    __DORVANE_CONFIG__?: Partial<DorvaneConfig>;
  }
}

export function appConfig(): DorvaneConfig {
  const given = (typeof window !== 'undefined' && window.__DORVANE_CONFIG__) || {};
  const relay = typeof given.relayBaseUrl === 'string' ? given.relayBaseUrl : '';
  return {
    relayBaseUrl: relay.replace(/\/+$/, ''),
    bridge: given.bridge === 'webkit' ? 'webkit' : 'http',
    version: typeof given.version === 'string' ? given.version : '',
  };
}
