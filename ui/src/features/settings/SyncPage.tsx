import * as React from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { AlertTriangle, CheckCircle2, Cloud, Hand, Loader2, RefreshCw, Shield, Timer } from 'lucide-react';
import { Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui';
import {
  queryKeys,
  useDeviceInfo,
  useSyncForceResync,
  useSyncManagerStatus,
  useSyncMode,
  useSyncNow,
  useSyncSetMode,
  useSyncTestRelay,
  useUnsyncedOps,
} from '@/hooks/commands';
import { appConfig } from '@/lib/config';
import { cn } from '@/lib/cn';
import type { RelayTestResult, SyncResult } from '@/lib/types';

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
  const [result, setResult] = React.useState<SyncResult | null>(null);
  const [relayResult, setRelayResult] = React.useState<RelayTestResult | null>(null);

  const manual = mode.data === 'manual';
  const registered = status.data?.registered === true;
  const pending = status.data?.pending_outbound ?? 0;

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

      <Card>
        <CardHeader>
          <CardTitle className="flex items-center gap-2">
            <RefreshCw className="size-5" />
            Sync
          </CardTitle>
          <CardDescription>Push changes to the server. Pull changes from other devices.</CardDescription>
        </CardHeader>
        <CardContent className="space-y-4">
          <Button size="lg" className="w-full" disabled={syncNow.isPending || !registered} onClick={runSync}>
            {syncNow.isPending ? <Loader2 className="animate-spin" /> : <RefreshCw />}
            {syncNow.isPending ? 'Syncing...' : 'Sync Now'}
            {!syncNow.isPending && pending > 0 ? <Badge variant="secondary">sync pending</Badge> : null}
          </Button>
          {result ? (
            <div className="rounded-md border p-3" data-sync-result={result.errors.length === 0 ? 'ok' : 'warnings'}>
              <div className="flex items-center gap-2 text-sm">
                {result.errors.length === 0 ? (
                  <CheckCircle2 className="size-4 text-green-600" />
                ) : (
                  <AlertTriangle className="size-4 text-yellow-500" />
                )}
                <span className="flex-1 font-medium">
                  {result.errors.length === 0 ? 'Sync successful' : 'Sync completed with warnings'}
                </span>
                <span className="text-xs text-muted-foreground">{result.timestamp}</span>
              </div>
              {result.errors.map((text, i) => (
                <p key={i} className="mt-1 text-xs break-words text-destructive">
                  {text}
                </p>
              ))}
            </div>
          ) : null}
          <Row
            title="Sync Mode"
            line={manual ? 'Manual — sync only when you press the button' : 'Auto — syncs every 5 minutes'}
          >
            <Button
              size="sm"
              variant={manual ? 'default' : 'outline'}
              disabled={setMode.isPending}
              onClick={() => changeMode('manual')}
            >
              <Hand />
              Manual
            </Button>
            <Button
              size="sm"
              variant={manual ? 'outline' : 'default'}
              disabled={setMode.isPending}
              onClick={() => changeMode('auto')}
            >
              <Timer />
              Auto
            </Button>
          </Row>
          <Row title="Force Full Re-sync" line="Re-queue all local data to be pushed to server">
            <Button size="sm" variant="outline" disabled={resync.isPending || syncNow.isPending} onClick={resyncAll}>
              <RefreshCw className={cn(resync.isPending && 'animate-spin')} />
              Re-sync All
            </Button>
          </Row>
        </CardContent>
      </Card>

      <Card>
        <CardHeader>
          <CardTitle className="flex items-center gap-2">
            <Cloud className="size-5" />
            Server
          </CardTitle>
        </CardHeader>
        <CardContent className="space-y-3">
          <div className="flex flex-wrap items-center gap-2">
            <span className="font-mono text-sm break-all text-muted-foreground">{appConfig().relayBaseUrl}</span>
            {registered ? (
              <Badge variant="outline" className="border-green-600 text-green-700">
                Connected
              </Badge>
            ) : (
              <Badge variant="outline" className="text-muted-foreground">
                Not connected
              </Badge>
            )}
          </div>
          {status.data ? (
            <dl className="grid grid-cols-2 gap-3 text-sm">
              <div>
                <dt className="text-muted-foreground">Server sequence</dt>
                <dd className="font-mono">{status.data.server_sequence}</dd>
              </div>
              <div>
                <dt className="text-muted-foreground">Pending outbound</dt>
                <dd className="font-mono" data-pending-outbound>
                  {status.data.pending_outbound}
                </dd>
              </div>
              {status.data.last_sync ? (
                <div className="col-span-2">
                  <dt className="text-muted-foreground">Last sync</dt>
                  <dd>{status.data.last_sync}</dd>
                </div>
              ) : null}
            </dl>
          ) : null}
        </CardContent>
      </Card>

      {device.data ? (
        <Card>
          <CardHeader>
            <CardTitle className="flex items-center gap-2">
              <Shield className="size-5" />
              Device
            </CardTitle>
          </CardHeader>
          <CardContent className="space-y-2 text-sm">
            <div>
              <div className="text-muted-foreground">Device Name</div>
              <div>{device.data.device_name}</div>
            </div>
            <div>
              <div className="text-muted-foreground">Device ID</div>
              <div className="font-mono text-xs break-all">{device.data.device_id}</div>
            </div>
          </CardContent>
        </Card>
      ) : null}

      {ops.data && ops.data.length > 0 ? (
        <Card data-card="Pending Operations">
          <CardHeader>
            <CardTitle>Pending Operations</CardTitle>
          </CardHeader>
          <CardContent className="space-y-1 font-mono text-xs">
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
          </CardContent>
        </Card>
      ) : null}

      <Card>
        <CardHeader>
          <CardTitle>Diagnostics</CardTitle>
        </CardHeader>
        <CardContent className="space-y-3">
          <Button size="sm" variant="outline" disabled={testRelay.isPending} onClick={runTest}>
            {testRelay.isPending ? <Loader2 className="animate-spin" /> : <Shield />}
            Test Relay
          </Button>
          {relayResult ? (
            <pre className="max-h-64 overflow-auto rounded-md bg-muted p-3 font-mono text-xs" data-relay-result>
              {JSON.stringify(relayResult, null, 2)}
            </pre>
          ) : null}
        </CardContent>
      </Card>
    </div>
  );
}
