import * as React from 'react';
import { Cloud, CloudOff, Loader2 } from 'lucide-react';
import { useSyncManagerStatus, useSyncNow } from '@/hooks/commands';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui';
import { syncStory } from './syncStory';

export const SYNC_OFF_TIP = 'Sync is off: no relay address is set. Your records stay on this device.';

export { relayNotReached } from './syncStory';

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
  // The same reading of the last run as the Sync screen's: a device the relay does not know, or a
  // run that did not sync everything, is an error whatever else holds.
  const story = syncStory(status);
  const lastRunFailed = story.problem !== null;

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

  const state = syncing ? 'syncing' : story.indicator;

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
          {!syncing && connected && story.problem && <span className="text-destructive">{story.problem}</span>}
          {pending && <span className="text-yellow-500">Sync pending</span>}
          {story.lastSync !== 'Never' && <span>{'Last: ' + story.lastSync}</span>}
        </div>
      </TooltipContent>
    </Tooltip>
  );
}
