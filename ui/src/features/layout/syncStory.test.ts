import { describe, expect, it } from 'vitest';
import type { SyncManagerStatus, SyncResult } from '@/lib/types';
import { RUN_HEADLINES, runOutcome, syncStory } from './syncStory';

const UNREACHABLE = 'The relay could not be reached. Your records stay on this device and sync once the relay answers.';

function status(fields: Partial<SyncManagerStatus>): SyncManagerStatus {
  return {
    mode: 'manual', registered: true, device_id: 'd', pending_outbound: 0, server_sequence: 0, relay_configured: true,
    last_sync: null, last_sync_result: null, relay_reached_at: null, ...fields,
  };
}

const run = (pushed: number, pulled: number, errors: string[] = []): SyncResult => ({ pushed, pulled, errors, timestamp: '18:49:30' });

describe('one reading of the last sync run', () => {
  it.each([
    // What the run did, its headline, the Server card's badge, the indicator, its line, "Last sync".
    ['sent and fetched everything', { last_sync: '18:49:30', relay_reached_at: '18:49:30', last_sync_result: run(2, 3) },
      'ok', 'connected', 'synced', null, '18:49:30'],
    ['nothing to do', { last_sync: '18:49:30', relay_reached_at: '18:49:30', last_sync_result: run(0, 0) },
      'ok', 'connected', 'synced', null, '18:49:30'],
    // The push's answer was cut: the relay answered the rest of the run, nothing was synced.
    ['a push whose answer was cut', { last_sync: '18:49:30', relay_reached_at: '18:49:30', pending_outbound: 1,
      last_sync_result: run(0, 0, [UNREACHABLE]) }, 'failed', 'failed', 'error', 'Last sync failed', '18:49:30: failed'],
    ['fetched, but the push failed', { last_sync: '18:49:30', relay_reached_at: '18:49:30', last_sync_result: run(0, 4, [UNREACHABLE]) },
      'warnings', 'warnings', 'error', 'Last sync had warnings', '18:49:30: with warnings'],
    ['the relay stopped', { last_sync: '18:49:30', relay_reached_at: '18:48:24', last_sync_result: run(0, 0, [UNREACHABLE]) },
      'failed', 'away', 'error', 'The relay did not answer the last sync', '18:49:30: the relay did not answer (it last answered at 18:48:24)'],
    ['the relay never answered', { last_sync: '18:49:30', last_sync_result: run(0, 0, [UNREACHABLE]) },
      'failed', 'away', 'error', 'The relay did not answer the last sync', '18:49:30: the relay did not answer'],
    ['registered, no run yet, changes waiting', { pending_outbound: 2 }, 'ok', 'registered', 'pending', null, 'Never'],
    ['not registered', { registered: false, last_sync: '18:49:30', last_sync_result: run(0, 0, ['refused']) },
      'failed', 'unregistered', 'error', null, '18:49:30: the relay did not answer'],
    ['no relay address', { relay_configured: false, registered: false, pending_outbound: 3, last_sync: '18:49:30',
      last_sync_result: run(0, 0, ['Sync is off: no relay address is set']) }, 'failed', 'off', 'off', null, 'Never'],
  ] as const)('%s', (_, fields, outcome, server, indicator, problem, lastSync) => {
    const s = status(fields as Partial<SyncManagerStatus>);
    const last = s.last_sync_result;
    if (last) expect(runOutcome(last)).toBe(outcome);
    expect(syncStory(s)).toEqual({ server, indicator, problem, lastSync });
  });

  it('a run that synced nothing is never said to have completed', () => {
    expect(RUN_HEADLINES[runOutcome(run(0, 0, [UNREACHABLE]))]).toBe('Sync failed');
    expect(RUN_HEADLINES[runOutcome(run(1, 0, [UNREACHABLE]))]).toBe('Sync completed with warnings');
    expect(RUN_HEADLINES[runOutcome(run(0, 0))]).toBe('Sync successful');
  });
});
