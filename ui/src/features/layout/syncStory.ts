import type { SyncManagerStatus, SyncResult } from '@/lib/types';

// One reading of the last sync run for every place that tells of it: the Sync screen's headline,
// its Server card and "Last sync", and the sync indicator. Each says what the run did: all of it,
// part of it (something sent or fetched, something failed), or nothing.

export type RunOutcome = 'ok' | 'warnings' | 'failed';

export function runOutcome(result: Pick<SyncResult, 'pushed' | 'pulled' | 'errors'>): RunOutcome {
  if (result.errors.length === 0) return 'ok';
  return (result.pushed ?? 0) + (result.pulled ?? 0) > 0 ? 'warnings' : 'failed';
}

export const RUN_HEADLINES: Record<RunOutcome, string> = {
  ok: 'Sync successful',
  warnings: 'Sync completed with warnings',
  failed: 'Sync failed',
};

/** Whether the last run found no relay: it ran, and the relay's last answer is older than it. */
export function relayNotReached(status: SyncManagerStatus): boolean {
  return status.relay_configured !== false && status.last_sync != null && status.relay_reached_at !== status.last_sync;
}

export type ServerState = 'off' | 'unregistered' | 'away' | 'failed' | 'warnings' | 'connected' | 'registered';

export interface SyncStory {
  /** The Server card's badge. */
  server: ServerState;
  /** The indicator's state, before a run of its own. */
  indicator: 'off' | 'error' | 'pending' | 'synced';
  /** What went wrong last, as the indicator's tooltip says it; null when nothing did. */
  problem: string | null;
  /** The "Last sync" value: the last run's time and, when it did not sync everything, what it did. */
  lastSync: string;
}

export function syncStory(status: SyncManagerStatus): SyncStory {
  const off = status.relay_configured === false;
  const away = relayNotReached(status);
  const last = status.last_sync_result ?? null;
  const outcome: RunOutcome = last ? runOutcome(last) : 'ok';
  const server: ServerState = off
    ? 'off'
    : !status.registered
      ? 'unregistered'
      : away
        ? 'away'
        : outcome !== 'ok'
          ? outcome
          : status.relay_reached_at
            ? 'connected'
            : 'registered';
  const problem =
    server === 'away'
      ? 'The relay did not answer the last sync'
      : server === 'failed'
        ? 'Last sync failed'
        : server === 'warnings'
          ? 'Last sync had warnings'
          : null;
  // A run that reached no relay (sync off) is no sync; before any run the registration's answer is
  // the last word.
  let lastSync = status.relay_reached_at ?? 'Never';
  if (!off && status.last_sync) {
    lastSync = away
      ? `${status.last_sync}: the relay did not answer` +
        (status.relay_reached_at ? ` (it last answered at ${status.relay_reached_at})` : '')
      : outcome === 'failed'
        ? `${status.last_sync}: failed`
        : outcome === 'warnings'
          ? `${status.last_sync}: with warnings`
          : status.last_sync;
  }
  const pending = !off && status.pending_outbound > 0;
  const indicator = off ? 'off' : server === 'unregistered' || problem !== null ? 'error' : pending ? 'pending' : 'synced';
  return { server, indicator, problem, lastSync };
}
