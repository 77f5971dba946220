import * as React from 'react';
import { useNavigate } from 'react-router';
import { AlertTriangle, ArrowLeft, Layers, Loader2, LogIn, Plus } from 'lucide-react';
import {
  createLocalUserFromExisting,
  createWorkspace,
  listInviteCodes,
  listUserWorkspaces,
  redeemDeviceLink,
  redeemInviteCodeFor,
  signup,
  syncNow,
  syncTestRelay,
  validateSession,
} from '@/hooks/commands';
import { useAuthStore, useWorkspaceStore } from '@/lib/stores';
import { useHasUser } from '@/hooks/hasUser';
import { Button, Card, CardContent, CardDescription, CardHeader, CardTitle, Input, Label } from '@/components/ui';
import { bootstrapDevice, failureText, sessionUser, verifyRelayCredentials } from './bootstrap';
import type { Session } from '@/lib/types';

type View = 'choose' | 'create' | 'existing' | 'result';

const REGISTER_STEP = 'Relay register: ';

export const DEVICE_CODE_HINT = 'Get it on your other device: Sync → Add a Device.';

/** A device code as typed: blanks (groups, line breaks of a pasted code) are no part of it. */
export function typedDeviceCode(text: string): string {
  return text.replace(/\s+/g, '');
}

/**
 * The set-up's failures that the user must see: the relay did not take this device. The
 * relay's text is a sentence of its own; the step's name stays in the console.
 */
function registrationWarnings(errors: string[]): string[] {
  return errors.filter((e) => e.startsWith(REGISTER_STEP)).map((e) => e.slice(REGISTER_STEP.length));
}

function commandText(e: unknown): string {
  return typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
}

/**
 * Whether the relay knows this account from elsewhere: another device, or operations
 * pushed to one of its workspaces. Unknown (relay not reached) counts as no.
 */
async function accountLivesElsewhere(): Promise<boolean> {
  try {
    const probe = await syncTestRelay();
    return Number(probe.server_device_count ?? 0) > 1 || Number(probe.server_total_ops ?? 0) > 0;
  } catch {
    return false;
  }
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function Field({ id, label, hint, ...props }: React.ComponentProps<typeof Input> & { id: string; label: string; hint?: string }) {
  return (
    <div className="grid gap-2">
      <Label htmlFor={id}>
        {label}
        {hint && <span className="text-xs font-normal text-muted-foreground">{hint}</span>}
      </Label>
      <Input id={id} {...props} />
    </div>
  );
}

export function SetupPage() {
  const navigate = useNavigate();
  const { setHasUser } = useHasUser();
  const [view, setView] = React.useState<View>('choose');
  const [busy, setBusy] = React.useState(false);
  const [progress, setProgress] = React.useState('');
  const [error, setError] = React.useState('');
  const [create, setCreate] = React.useState({ displayName: '', username: '', password: '', workspaceName: '', inviteCode: '' });
  const [existing, setExisting] = React.useState({ username: '', password: '', deviceCode: '' });
  // A finished set-up with warnings waits on the result view until the user goes on.
  const [result, setResult] = React.useState<{ session: Session; warnings: string[] } | null>(null);

  const accountMade = React.useRef(false);

  const fail = (e: unknown) => {
    setError(failureText(e));
    setProgress('');
    setBusy(false);
    // The account stays even when a later step failed: sign-in is the way on.
    if (accountMade.current) setHasUser(true);
  };

  const enter = (session: Session) => {
    // Only now does the app learn that an account exists: earlier, the first-run
    // guard would leave this screen in the middle of the set-up.
    setHasUser(true);
    useAuthStore.getState().setSession(session.id, sessionUser(session));
    navigate('/', { replace: true });
  };

  const finish = (session: Session, warnings: string[]) => {
    if (warnings.length === 0) {
      enter(session);
      return;
    }
    setResult({ session, warnings });
    setProgress('');
    setBusy(false);
    setView('result');
  };

  const back = () => {
    setView('choose');
    setError('');
  };

  const submitCreate = async (e: React.FormEvent) => {
    e.preventDefault();
    const { displayName, username, password, workspaceName, inviteCode } = create;
    if (!username || !password || busy) return;
    setBusy(true);
    setError('');
    try {
      setProgress('Creating account...');
      const shownName = displayName || username;
      const session = await signup({ username, password, displayName: shownName, inviteCode: inviteCode || null });
      accountMade.current = true;

      setProgress('Creating workspace...');
      const name = workspaceName.trim() || `${shownName}'s Workspace`;
      try {
        const ws = await createWorkspace(name, session.user_id);
        useWorkspaceStore.getState().setActiveWorkspace(ws.id, ws.name);
      } catch (err) {
        console.error('Workspace creation error:', err);
      }

      setProgress('Setting up encryption & sync...');
      const errors = await bootstrapDevice(session.user_id, username, password);
      if (errors.length > 0) console.warn('Sync setup errors:', errors);
      const warnings = registrationWarnings(errors);

      // A code made on another device is the relay's to judge, now that the account is known there.
      if (inviteCode && !(await isOwnInvite(inviteCode))) {
        setProgress('Joining workspace...');
        try {
          const joined = await redeemInviteCodeFor(session.user_id, inviteCode);
          useWorkspaceStore.getState().setActiveWorkspace(joined.workspace_id, joined.workspace_name);
          await syncNow().catch(() => undefined);
        } catch (err) {
          warnings.push(commandText(err));
        }
      }
      finish(session, warnings);
    } catch (err) {
      fail(err);
    }
  };

  const submitExisting = async (e: React.FormEvent) => {
    e.preventDefault();
    const { username, password } = existing;
    const deviceCode = typedDeviceCode(existing.deviceCode);
    if (!username || !password || busy) return;
    setBusy(true);
    setError('');
    try {
      setProgress('Verifying credentials...');
      await verifyRelayCredentials(username, password);

      setProgress('Setting up local account...');
      let session = await createLocalUserFromExisting(username, password, username);
      accountMade.current = true;

      setProgress('Setting up encryption & syncing data...');
      const errors = await bootstrapDevice(session.user_id, username, password);
      if (errors.length > 0) {
        console.warn('Sync setup errors:', errors);
        setProgress('Sync warnings: ' + errors.join('; '));
        await sleep(2000);
      }
      const warnings = registrationWarnings(errors);

      if (deviceCode) {
        setProgress('Linking this device...');
        try {
          // The command brings the workspaces in and pulls their records.
          await redeemDeviceLink(session.user_id, deviceCode);
        } catch (err) {
          warnings.push(commandText(err));
        }
        // The link makes this device's user the account's one (its id and name as on the
        // other devices); the session now names it.
        try {
          const user = await validateSession(session.id);
          session = { ...session, user_id: user.id, user };
        } catch (err) {
          console.error('Session after link:', err);
        }
      }

      try {
        console.log('Extra sync result:', await syncNow());
      } catch {
        // The first sync already ran; a second failure changes nothing.
      }

      setProgress('Loading workspaces...');
      try {
        const list = await listUserWorkspaces(session.user_id);
        if (list.length > 0) {
          useWorkspaceStore.getState().setActiveWorkspace(list[0].id, list[0].name);
        } else if (!deviceCode && !(await accountLivesElsewhere())) {
          // Only an account with no workspace anywhere gets a new one here; one whose
          // workspaces are on its other devices is told how to bring them in.
          const ws = await createWorkspace(`${username}'s Workspace`, session.user_id);
          useWorkspaceStore.getState().setActiveWorkspace(ws.id, ws.name);
        }
      } catch (err) {
        console.error('Workspace setup:', err);
      }

      finish(session, warnings);
    } catch (err) {
      fail(err);
    }
  };

  const isOwnInvite = async (code: string) => {
    try {
      return (await listInviteCodes()).some((c) => c.code === code);
    } catch {
      return false;
    }
  };

  const page = (content: React.ReactNode) => (
    <div className="flex min-h-full items-center justify-center bg-surface-secondary p-4">
      <Card className="w-full max-w-md">{content}</Card>
    </div>
  );

  if (busy) {
    return page(
      <CardContent className="flex flex-col items-center gap-4 py-8" data-slot="setup-progress">
        <Loader2 className="size-10 animate-spin text-primary" />
        <p className="font-medium">{progress || 'Setting up...'}</p>
      </CardContent>,
    );
  }

  const backLink = (
    <button type="button" onClick={back} className="flex w-fit items-center gap-1 text-sm text-muted-foreground hover:text-foreground cursor-pointer">
      <ArrowLeft className="size-4" /> Back
    </button>
  );
  const errorLine = error && (
    <p className="text-sm text-destructive" role="alert">
      {error}
    </p>
  );

  if (view === 'result' && result) {
    return page(
      <>
        <CardHeader>
          <CardTitle className="text-xl">Signed In with Warnings</CardTitle>
          <CardDescription>Your account is ready on this device, but not everything worked.</CardDescription>
        </CardHeader>
        <CardContent className="grid gap-4">
          <ul className="grid gap-2" data-slot="setup-warnings">
            {result.warnings.map((w, i) => (
              <li key={i} className="flex items-start gap-2 text-sm" role="alert">
                <AlertTriangle className="mt-0.5 size-4 shrink-0 text-yellow-500" />
                <span className="break-words">{w}</span>
              </li>
            ))}
          </ul>
          <Button onClick={() => enter(result.session)}>Continue</Button>
        </CardContent>
      </>,
    );
  }

  if (view === 'create') {
    const placeholderName = (create.displayName || create.username || 'My') + "'s Workspace";
    const set = (key: keyof typeof create) => (e: React.ChangeEvent<HTMLInputElement>) =>
      setCreate((c) => ({ ...c, [key]: e.target.value }));
    return page(
      <>
        <CardHeader>
          {backLink}
          <CardTitle className="text-xl">Create Account</CardTitle>
          <CardDescription>Your account syncs across all your devices automatically.</CardDescription>
        </CardHeader>
        <CardContent>
          <form className="grid gap-4" onSubmit={submitCreate}>
            <Field id="setup-display-name" label="Display Name" value={create.displayName} onChange={set('displayName')} />
            <Field id="setup-username" label="Username" required autoComplete="username" value={create.username} onChange={set('username')} />
            <Field id="setup-password" label="Password" type="password" required autoComplete="new-password" value={create.password} onChange={set('password')} />
            <Field id="setup-workspace" label="Workspace Name" placeholder={placeholderName} value={create.workspaceName} onChange={set('workspaceName')} />
            <Field
              id="setup-invite"
              label="Invite Code"
              hint="(optional)"
              placeholder="47"
              className="font-mono tracking-widest"
              value={create.inviteCode}
              onChange={set('inviteCode')}
            />
            {errorLine}
            <Button type="submit" disabled={busy}>Create Account</Button>
          </form>
        </CardContent>
      </>,
    );
  }

  if (view === 'existing') {
    const set = (key: keyof typeof existing) => (e: React.ChangeEvent<HTMLInputElement>) =>
      setExisting((c) => ({ ...c, [key]: e.target.value }));
    return page(
      <>
        <CardHeader>
          {backLink}
          <CardTitle className="text-xl">Sign In</CardTitle>
          <CardDescription>Enter your credentials. Your data will sync automatically.</CardDescription>
        </CardHeader>
        <CardContent>
          <form className="grid gap-4" onSubmit={submitExisting}>
            <Field id="existing-username" label="Username" required autoComplete="username" value={existing.username} onChange={set('username')} />
            <Field id="existing-password" label="Password" type="password" required autoComplete="current-password" value={existing.password} onChange={set('password')} />
            <Field
              id="existing-device-code"
              label="Device Code"
              hint="(optional)"
              className="font-mono tracking-widest"
              aria-describedby="existing-device-code-hint"
              value={existing.deviceCode}
              onChange={set('deviceCode')}
            />
            <p id="existing-device-code-hint" className="-mt-2 text-xs text-muted-foreground">
              {DEVICE_CODE_HINT}
            </p>
            {errorLine}
            <Button type="submit" disabled={busy}>
              <LogIn className="size-4" /> Sign In
            </Button>
          </form>
        </CardContent>
      </>,
    );
  }

  return page(
    <>
      <CardHeader className="items-center text-center">
        <Layers className="mx-auto size-10 text-primary" />
        <CardTitle className="text-2xl">Welcome to Dorvane</CardTitle>
        <CardDescription>How would you like to get started?</CardDescription>
      </CardHeader>
      <CardContent className="grid gap-3">
        <Button className="h-auto w-full justify-start py-3" onClick={() => setView('create')}>
          <Plus className="size-5" />
          <span className="flex flex-col items-start">
            <span>Create New Account</span>
            <span className="text-xs font-normal opacity-80">First time using Dorvane</span>
          </span>
        </Button>
        <Button variant="outline" className="h-auto w-full justify-start py-3" onClick={() => setView('existing')}>
          <LogIn className="size-5" />
          <span className="flex flex-col items-start">
            <span>I Already Have an Account</span>
            <span className="text-xs font-normal text-muted-foreground">Sign in and sync from another device</span>
          </span>
        </Button>
      </CardContent>
    </>,
  );
}
