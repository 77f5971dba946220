import * as React from 'react';
import { Check, Copy, Laptop, Link2, Loader2 } from 'lucide-react';
import { Button, Card, CardContent, CardDescription, CardHeader, CardTitle, Input, Label } from '@/components/ui';
import { useCreateDeviceLink, useRedeemDeviceLink, useWorkspaces } from '@/hooks/commands';

export const LINK_NOTICE =
  'Your workspaces are on your other devices. On one of them open Sync → Add a Device, then enter the code here.';
export const CODE_LINE = 'Enter this code on your other device when you sign in. It works once, within 10 minutes.';
export const SENDING_FIRST = "Sending this device's changes first, so the code carries everything...";

function text(e: unknown): string {
  return typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
}

// What the last device-code redeem said of its sync: kept here, as the card that redeemed goes
// once the workspaces are here, and the Devices card shows it from then on.
let linkSyncError: string | null = null;
const linkSyncListeners = new Set<() => void>();
function setLinkSyncError(line: string | null) {
  linkSyncError = line;
  for (const listener of linkSyncListeners) listener();
}
function useLinkSyncError(): string | null {
  return React.useSyncExternalStore(
    (listener) => {
      linkSyncListeners.add(listener);
      return () => linkSyncListeners.delete(listener);
    },
    () => linkSyncError,
  );
}

/** True once the workspace list is known and this device holds none of the account's. */
export function useHoldsNoWorkspace(): boolean {
  const workspaces = useWorkspaces();
  return workspaces.isSuccess && (workspaces.data?.length ?? 0) === 0;
}

/** The Sync screen's card that makes a one-time code for another device of this account. */
export function DevicesCard() {
  const create = useCreateDeviceLink();
  const [code, setCode] = React.useState<string | null>(null);
  const [copied, setCopied] = React.useState(false);
  const codeBox = React.useRef<HTMLDivElement>(null);
  // The code appears under the card, which may sit low on a short window: bring it into view.
  React.useEffect(() => {
    if (code) codeBox.current?.scrollIntoView({ block: 'nearest' });
  }, [code]);
  const linkError = useLinkSyncError();

  const add = () => {
    setCode(null);
    setCopied(false);
    create.mutate(undefined, { onSuccess: setCode });
  };

  const copy = async () => {
    if (!code) return;
    try {
      await navigator.clipboard.writeText(code);
      setCopied(true);
    } catch {
      // Without clipboard access the code stays on screen to be typed.
    }
  };

  return (
    <Card data-card="Devices">
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Laptop className="size-5" />
          Devices
        </CardTitle>
      </CardHeader>
      <CardContent className="space-y-3">
        <Button size="sm" variant="outline" disabled={create.isPending} onClick={add}>
          {create.isPending ? <Loader2 className="animate-spin" /> : <Link2 />}
          Add a Device
        </Button>
        {create.isPending ? (
          <p className="text-sm text-muted-foreground" role="status">
            {SENDING_FIRST}
          </p>
        ) : null}
        {code ? (
          <div ref={codeBox} className="space-y-2 rounded-md border p-3">
            <div className="flex items-center gap-2">
              <code className="flex-1 font-mono text-sm tracking-widest break-all" data-device-code>
                {code}
              </code>
              <Button size="sm" variant="ghost" aria-label="Copy code" onClick={() => void copy()}>
                {copied ? <Check /> : <Copy />}
              </Button>
            </div>
            <p className="text-sm text-muted-foreground">{CODE_LINE}</p>
          </div>
        ) : null}
        {create.isError ? (
          <p className="text-sm text-destructive" role="alert">
            {text(create.error)}
          </p>
        ) : null}
        <SyncErrorLine text={linkError} />
      </CardContent>
    </Card>
  );
}

/** Shown where the account's data would be while this device holds none of its workspaces. */
export function DeviceLinkNotice() {
  const redeem = useRedeemDeviceLink();
  const [code, setCode] = React.useState('');
  const syncError = useLinkSyncError();

  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    const typed = code.replace(/\s+/g, '');
    if (!typed || redeem.isPending) return;
    setLinkSyncError(null);
    redeem.mutate(typed, {
      onSuccess: (result) => {
        setCode('');
        setLinkSyncError(result.sync_error);
      },
    });
  };

  return (
    <Card data-card="Link Device" className="border-yellow-500/60">
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Link2 className="size-5" />
          Link Device
        </CardTitle>
        <CardDescription>{LINK_NOTICE}</CardDescription>
      </CardHeader>
      <CardContent>
        <form className="flex flex-wrap items-end gap-3" onSubmit={submit}>
          <div className="grid min-w-64 flex-1 gap-2">
            <Label htmlFor="link-device-code">Device Code</Label>
            <Input
              id="link-device-code"
              className="font-mono tracking-widest"
              value={code}
              onChange={(e) => setCode(e.target.value)}
            />
          </div>
          <Button type="submit" disabled={redeem.isPending || code.trim() === ''}>
            {redeem.isPending ? <Loader2 className="animate-spin" /> : null}
            Link Device
          </Button>
        </form>
        {redeem.isError ? (
          <p className="mt-2 text-sm text-destructive" role="alert">
            {text(redeem.error)}
          </p>
        ) : null}
        <SyncErrorLine text={syncError} />
      </CardContent>
    </Card>
  );
}

/** A redeem that linked or joined but whose sync did not finish: the records come at the next sync. */
export function SyncErrorLine({ text: line }: { text: string | null }) {
  if (!line) return null;
  return (
    <p className="mt-2 text-sm text-yellow-700" role="status" data-sync-error>
      {line}
    </p>
  );
}
