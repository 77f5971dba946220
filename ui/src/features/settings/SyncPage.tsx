import * as React from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { AlertTriangle, CheckCircle2, Cloud, Hand, Loader2, RefreshCw, Shield, Timer, type LucideIcon } from 'lucide-react';
import { Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui';
import {
  queryKeys,
  useDeviceInfo,
  useSyncForceResync,
  useSyncManagerStatus,
  useSyncMode,
  useSyncNow,
  useSyncRegisterDevice,
  useSyncSetMode,
  useSyncTestRelay,
  useUnsyncedOps,
} from '@/hooks/commands';
import { appConfig } from '@/lib/config';
import { cn } from '@/lib/cn';
import type { RelayTestResult, SyncManagerStatus, SyncResult } from '@/lib/types';
import { deviceNameFromUserAgent } from '@/features/auth/bootstrap';
import { RUN_HEADLINES, relayNotReached, runOutcome, syncStory, type ServerState } from '@/features/layout/syncStory';
import { DeviceLinkNotice, DevicesCard, useHoldsNoWorkspace } from './devices';

function Row({ title, line, children }: { title: string; line: string; children: React.ReactNode }) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-3 border-t pt-4">
      <div>
        <div className="text-sm font-medium">{title}</div>
        <div className="text-sm text-muted-foreground">{line}</div>
      </div>
      <div className="flex gap-2">{children}</div>
    </div>
  );
}

/** A card of this page: its title, with an icon where it has one, then its content. */
function Section({ icon: Icon, title, description, contentClassName, children, ...card }: {
  icon?: LucideIcon;
  title: string;
  description?: string;
  contentClassName: string;
  children: React.ReactNode;
  'data-card'?: string;
}) {
  return (
    <Card {...card}>
      <CardHeader>
        <CardTitle className={Icon ? 'flex items-center gap-2' : undefined}>
          {Icon ? <Icon className="size-5" /> : null}
          {title}
        </CardTitle>
        {description ? <CardDescription>{description}</CardDescription> : null}
      </CardHeader>
      <CardContent className={contentClassName}>{children}</CardContent>
    </Card>
  );
}

/** One figure of the server card. */
function Fact({ label, wide = false, children, ...value }: {
  label: string;
  wide?: boolean;
  children: React.ReactNode;
  className?: string;
  'data-pending-outbound'?: boolean;
  'data-last-sync'?: boolean;
}) {
  return (
    <div className={wide ? 'col-span-2' : undefined}>
      <dt className="text-muted-foreground">{label}</dt>
      <dd {...value}>{children}</dd>
    </div>
  );
}

const MODES = [
  { mode: 'manual', label: 'Manual', icon: Hand },
  { mode: 'auto', label: 'Auto', icon: Timer },
] as const;

/** "1 change from another device waits" or "3 changes from other devices wait". */
function changesWait(n: number): string {
  return n === 1 ? '1 change from another device waits' : `${n} changes from other devices wait`;
}

/** What the pull keeps back, in plain words: what each waits for, and when it is dropped. */
export function HeldChanges({ status }: { status: SyncManagerStatus }) {
  const held = status.held_inbound ?? 0;
  if (held === 0) return null;
  return (
    <div className="space-y-1 rounded-md border bg-muted/30 p-3 text-sm" data-held-changes>
      <p data-held-for-record>
        {changesWait(held)} for a record this device does not hold yet
        {status.held_oldest ? ` (the oldest since ${status.held_oldest} UTC)` : ''};{' '}
        {held === 1 ? 'it is applied when that record arrives' : 'each is applied when its record arrives'}. A change
        is dropped when its record is deleted, or once its workspace has changes 30 days newer without it; at most
        10,000 are kept per workspace, the oldest going first. A sync that drops any says so.
      </p>
    </div>
  );
}

/**
 * What the Server card says of the relay: off without an address, not connected while the
 * relay has not accepted this device, and otherwise what the last run did with it.
 */
export function serverState(status: SyncManagerStatus | undefined): ServerState | null {
  return status ? syncStory(status).server : null;
}

const SERVER_BADGES: Record<ServerState, { text: string; className: string }> = {
  off: { text: 'Sync off', className: 'text-muted-foreground' },
  unregistered: { text: 'Not connected', className: 'text-muted-foreground' },
  away: { text: 'Relay not answering', className: 'border-destructive text-destructive' },
  failed: { text: 'Last sync failed', className: 'border-destructive text-destructive' },
  warnings: { text: 'Last sync had warnings', className: 'border-yellow-500 text-yellow-700' },
  connected: { text: 'Connected', className: 'border-green-600 text-green-700' },
  // The relay took the registration and no run has asked it anything since.
  registered: { text: 'Connected', className: 'border-green-600 text-green-700' },
};

function ServerBadge({ status }: { status: SyncManagerStatus | undefined }) {
  const state = serverState(status) ?? 'unregistered';
  const badge = SERVER_BADGES[state];
  return (
    <Badge variant="outline" className={badge.className} data-server-state={state}>
      {badge.text}
    </Badge>
  );
}

/** What a run left for the next one, in plain words. */
export function stillWaiting(result: SyncResult): string[] {
  const out: string[] = [];
  const pending = result.pending_outbound ?? 0;
  if (pending > 0)
    out.push(
      `${pending === 1 ? '1 change of this device still waits' : `${pending} changes of this device still wait`} to be sent; the next sync sends ${pending === 1 ? 'it' : 'them'}.`,
    );
  if (result.more_inbound === true)
    out.push('More changes from other devices wait at the relay; the next sync fetches them.');
  return out;
}

/**
 * The run this page started: one headline for what it did (a run that left anything waiting did
 * not finish, whatever else it did), then what waits and each failure on its own line.
 */
function RunResult({ result }: { result: SyncResult }) {
  const outcome = runOutcome(result);
  const waiting = stillWaiting(result);
  const shown = outcome !== 'failed' && waiting.length > 0 ? 'unfinished' : outcome;
  return (
    <div className="rounded-md border p-3" data-sync-result={shown}>
      <div className="flex items-center gap-2 text-sm">
        {shown === 'ok' ? (
          <CheckCircle2 className="size-4 text-green-600" />
        ) : (
          <AlertTriangle className={cn('size-4', shown === 'failed' ? 'text-destructive' : 'text-yellow-500')} />
        )}
        <span className="flex-1 font-medium">{shown === 'unfinished' ? 'Sync not finished' : RUN_HEADLINES[outcome]}</span>
        <span className="text-xs text-muted-foreground">{result.timestamp}</span>
      </div>
      {waiting.map((text, i) => (
        <p key={`waits-${i}`} className="mt-1 text-xs break-words" data-sync-waiting>
          {text}
        </p>
      ))}
      {result.errors.map((text, i) => (
        <p key={i} className="mt-1 text-xs break-words text-destructive">
          {text}
        </p>
      ))}
    </div>
  );
}

export function SyncPage() {
  const client = useQueryClient();
  const device = useDeviceInfo();
  const status = useSyncManagerStatus();
  const ops = useUnsyncedOps(10);
  const mode = useSyncMode();
  const syncNow = useSyncNow();
  const setMode = useSyncSetMode();
  const resync = useSyncForceResync();
  const testRelay = useSyncTestRelay();
  const register = useSyncRegisterDevice();
  const holdsNone = useHoldsNoWorkspace();
  const [result, setResult] = React.useState<SyncResult | null>(null);
  const [relayResult, setRelayResult] = React.useState<RelayTestResult | null>(null);

  const manual = mode.data === 'manual';
  const registered = status.data?.registered === true;
  // Without a relay address nothing is sent anywhere: no registration to offer, no reason to show.
  const relayOff = status.data?.relay_configured === false;
  // Without a relay nothing is pending: nothing could ever send it.
  const pending = relayOff ? 0 : (status.data?.pending_outbound ?? 0);
  const relayAway = status.data ? relayNotReached(status.data) : false;
  // Why the relay does not know this device: its answer to the registration, else the last run's.
  const reason = registered
    ? null
    : (status.data?.registration_error ?? status.data?.last_sync_result?.errors[0] ?? null);

  const registerDevice = () => {
    register.mutate(device.data?.device_name ?? deviceNameFromUserAgent(), {
      // A refusal is kept as the status's reason: read it again at once.
      onError: () => void client.invalidateQueries({ queryKey: queryKeys.syncManagerStatus() }),
    });
  };

  const runSync = () => {
    setResult(null);
    syncNow.mutate(undefined, { onSuccess: setResult });
  };

  const changeMode = (next: 'manual' | 'auto') => {
    setMode.mutate(next, {
      // The mode line follows its own read: refresh it too, so it shows the new mode at once.
      onSuccess: () => client.invalidateQueries({ queryKey: queryKeys.syncMode() }),
    });
  };

  const resyncAll = () => {
    resync.mutate(undefined, { onSuccess: runSync });
  };

  const runTest = () => {
    testRelay.mutate(undefined, { onSuccess: setRelayResult });
  };

  return (
    <div className="max-w-3xl space-y-6">
      <div>
        <h1 className="text-2xl font-bold">Sync &amp; Encryption</h1>
        <p className="text-sm text-muted-foreground">
          End-to-end encrypted sync. All data is encrypted before leaving your device.
        </p>
      </div>

      {holdsNone ? <DeviceLinkNotice /> : null}

      <Section
        icon={RefreshCw}
        title="Sync"
        description="Push changes to the server. Pull changes from other devices."
        contentClassName="space-y-4"
      >
        {relayOff ? (
          <p className="rounded-md border p-3 text-sm" data-sync-off>
            Sync is off because no relay address is set. Your records stay on this device. To sync with your
            other devices, start Dorvane with <code className="font-mono">DORVANE_RELAY_BASE_URL</code> set to
            your relay&apos;s address.
          </p>
        ) : null}
        <Button size="lg" className="w-full" disabled={syncNow.isPending || !registered} onClick={runSync}>
          {syncNow.isPending ? <Loader2 className="animate-spin" /> : <RefreshCw />}
          {syncNow.isPending ? 'Syncing...' : 'Sync Now'}
          {!syncNow.isPending && pending > 0 ? <Badge variant="secondary">sync pending</Badge> : null}
        </Button>
        {result ? <RunResult result={result} /> : null}
        <Row
          title="Sync Mode"
          line={manual ? 'Manual — sync only when you press the button' : 'Auto — syncs every 5 minutes'}
        >
          {MODES.map(({ mode: choice, label, icon: Icon }) => (
            <Button
              key={choice}
              size="sm"
              variant={manual === (choice === 'manual') ? 'default' : 'outline'}
              disabled={setMode.isPending}
              onClick={() => changeMode(choice)}
            >
              <Icon />
              {label}
            </Button>
          ))}
        </Row>
        <Row title="Force Full Re-sync" line="Re-queue all local data to be pushed to server">
          <Button size="sm" variant="outline" disabled={resync.isPending || syncNow.isPending} onClick={resyncAll}>
            <RefreshCw className={cn(resync.isPending && 'animate-spin')} />
            Re-sync All
          </Button>
        </Row>
      </Section>

      <Section icon={Cloud} title="Server" contentClassName="space-y-3">
        <div className="flex flex-wrap items-center gap-2">
          <span className="font-mono text-sm break-all text-muted-foreground">{appConfig().relayBaseUrl || 'No relay address set'}</span>
          <ServerBadge status={status.data} />
        </div>
        {registered && relayAway && status.data ? (
          <p className="rounded-md border border-destructive/40 p-3 text-sm break-words" data-relay-away role="status">
            The relay did not answer the last sync ({status.data.last_sync}). Your records stay on this device and
            sync once the relay answers.
          </p>
        ) : null}
        {status.data && !registered && !relayOff ? (
          <div className="flex flex-wrap items-center justify-between gap-3 rounded-md border p-3" data-unregistered>
            {reason ? <p className="min-w-0 flex-1 text-sm break-words text-destructive">{reason}</p> : <span />}
            <Button size="sm" disabled={register.isPending} onClick={registerDevice}>
              {register.isPending ? <Loader2 className="animate-spin" /> : <Cloud />}
              Register This Device
            </Button>
          </div>
        ) : null}
        {register.isError && String(register.error) !== reason ? (
          <p className="text-sm break-words text-destructive" role="alert">
            {String(register.error)}
          </p>
        ) : null}
        {status.data ? (
          <dl className="grid grid-cols-2 gap-3 text-sm">
            {relayOff ? null : (
              <Fact label="Pending outbound" className="font-mono" data-pending-outbound>
                {status.data.pending_outbound}
              </Fact>
            )}
            <Fact label="Last sync" wide data-last-sync>
              {syncStory(status.data).lastSync}
            </Fact>
          </dl>
        ) : null}
        {status.data ? <HeldChanges status={status.data} /> : null}
      </Section>

      <DevicesCard />

      {device.data ? (
        <Section icon={Shield} title="Device" contentClassName="space-y-2 text-sm">
          <div>
            <div className="text-muted-foreground">Device Name</div>
            <div>{device.data.device_name}</div>
          </div>
          <div>
            <div className="text-muted-foreground">Device ID</div>
            <div className="font-mono text-xs break-all">{device.data.device_id}</div>
          </div>
        </Section>
      ) : null}

      {!relayOff && ops.data && ops.data.length > 0 ? (
        <Section data-card="Pending Operations" title="Pending Operations" contentClassName="space-y-1 font-mono text-xs">
          {ops.data.map((op) => (
            <div key={op.sequence_id} className="flex items-center gap-2">
              <span className="w-10 shrink-0 text-muted-foreground">{op.sequence_id}</span>
              <Badge variant="outline">{op.op_type}</Badge>
              <span className="min-w-0 flex-1 truncate">
                {op.entity_type}/{op.entity_id.slice(0, 8)}
              </span>
              <span className="shrink-0 text-muted-foreground">{op.timestamp}</span>
            </div>
          ))}
        </Section>
      ) : null}

      <Section title="Diagnostics" contentClassName="space-y-3">
        <Button size="sm" variant="outline" disabled={testRelay.isPending} onClick={runTest}>
          {testRelay.isPending ? <Loader2 className="animate-spin" /> : <Shield />}
          Test Relay
        </Button>
        {relayResult ? (
          <pre className="max-h-64 overflow-auto rounded-md bg-muted p-3 font-mono text-xs" data-relay-result>
            {JSON.stringify(relayResult, null, 2)}
          </pre>
        ) : null}
      </Section>
    </div>
  );
}
