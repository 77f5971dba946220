import * as React from 'react';
import { Cloud, CloudOff, Loader2 } from 'lucide-react';
import { useSyncManagerStatus, useSyncNow } from '@/hooks/commands';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui';
import type { SyncManagerStatus } from '@/lib/types';

export const SYNC_OFF_TIP = 'Sync is off: no relay address is set. Your records stay on this device.';

/** Whether the last run found no relay: it ran, and the relay's last answer is older than it. */
export function relayNotReached(status: SyncManagerStatus): boolean {
  return status.relay_configured !== false && status.last_sync != null && status.relay_reached_at !== status.last_sync;
}

export function SyncIndicator() {
  const { data: status } = useSyncManagerStatus();
  const syncNow = useSyncNow();
  const [syncing, setSyncing] = React.useState(false);

  if (!status) return null;
  // Without a relay address sync is off by design: no error, nothing to press, and nothing
  // "pending" that could never be sent.
  const off = status.relay_configured === false;
  const pending = !off && status.pending_outbound > 0;
  const connected = status.registered;
  // A device the relay does not know, or a run that failed, is an error whatever else holds.
  const lastRunFailed = (status.last_sync_result?.errors.length ?? 0) > 0;
  const failing = !connected || lastRunFailed;
  const relayAway = relayNotReached(status);

  const run = async () => {
    if (syncing) return;
    setSyncing(true);
    try {
      await syncNow.mutateAsync();
    } catch {
      // A failed manual sync shows nothing; the status says what it can.
    } finally {
      setSyncing(false);
    }
  };

  const state = syncing ? 'syncing' : off ? 'off' : failing ? 'error' : pending ? 'pending' : 'synced';

  return (
    <Tooltip delayDuration={0}>
      <TooltipTrigger asChild>
        <button
          type="button"
          data-slot="sync-indicator"
          data-state={state}
          aria-label="Sync status"
          disabled={syncing || !connected}
          onClick={() => void run()}
          className="inline-flex h-8 items-center gap-0.5 rounded-md px-2 hover:bg-accent disabled:cursor-default disabled:hover:bg-transparent cursor-pointer"
        >
          {syncing ? (
            <Loader2 className="size-4 animate-spin" />
          ) : !connected ? (
            <CloudOff className={off ? 'size-4 text-muted-foreground' : 'size-4 text-destructive'} />
          ) : lastRunFailed ? (
            <Cloud className="size-4 text-destructive" />
          ) : (
            <Cloud className={pending ? 'size-4 text-yellow-500' : 'size-4 text-green-500'} />
          )}
          {pending && !syncing && <span className="text-xs font-bold text-yellow-500">!</span>}
          {off && !syncing && <span className="text-xs text-muted-foreground">Sync off</span>}
        </button>
      </TooltipTrigger>
      <TooltipContent side="bottom">
        <div className="flex flex-col gap-0.5">
          <span>
            {syncing ? 'Syncing...' : off ? SYNC_OFF_TIP : connected ? `Click to sync (${status.mode})` : 'Not connected'}
          </span>
          {!syncing && connected && relayAway && <span className="text-destructive">The relay did not answer the last sync</span>}
          {!syncing && lastRunFailed && connected && !relayAway && <span className="text-destructive">Last sync failed</span>}
          {pending && <span className="text-yellow-500">Sync pending</span>}
          {status.relay_reached_at && <span>{'Last: ' + status.relay_reached_at}</span>}
        </div>
      </TooltipContent>
    </Tooltip>
  );
}
