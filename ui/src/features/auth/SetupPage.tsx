import * as React from 'react';
import { useNavigate } from 'react-router';
import { AlertTriangle, ArrowLeft, Layers, Loader2, LogIn, Plus } from 'lucide-react';
import { useAuthStore } from '@/lib/stores';
import { Button, Card, CardContent, CardDescription, CardHeader, CardTitle, Input, Label } from '@/components/ui';
import { failureText, relayIsSet, sessionUser } from './bootstrap';
import { createAccount, signInExisting, type CreateForm, type ExistingForm, type SetupOutcome, type SetupReport } from './setupSteps';
import type { Session } from '@/lib/types';

export { typedDeviceCode } from './setupSteps';

type View = 'choose' | 'create' | 'existing' | 'result';

export const DEVICE_CODE_HINT = 'Get it on your other device: Sync → Add a Device.';

/** What the first run says when no relay address is set: nothing leaves this device. */
export const SYNC_OFF_LINE = 'Sync is off: no relay address is set, so your records stay on this device.';
export const NO_RELAY_FOR_EXISTING = 'Needs a relay: no relay address is set, so an account of another device cannot be reached';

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

function SetupCard({ children }: { children: React.ReactNode }) {
  return (
    <div className="flex min-h-full items-center justify-center bg-surface-secondary p-4">
      <Card className="w-full max-w-md">{children}</Card>
    </div>
  );
}

function BusyView({ progress }: { progress: string }) {
  return (
    <CardContent className="flex flex-col items-center gap-4 py-8" data-slot="setup-progress">
      <Loader2 className="size-10 animate-spin text-primary" />
      <p className="font-medium">{progress || 'Setting up...'}</p>
    </CardContent>
  );
}

type Choice = 'create' | 'existing';

/** `came` is the form the person came back from: its button takes focus again. */
function ChooseView({ relaySet, choose, came }: { relaySet: boolean; choose: (view: Choice) => void; came: Choice | null }) {
  return (
    <>
      <CardHeader className="items-center text-center">
        <Layers className="mx-auto size-10 text-primary" />
        <CardTitle className="text-2xl">Welcome to Dorvane</CardTitle>
        <CardDescription>How would you like to get started?</CardDescription>
        {relaySet ? null : (
          <p className="text-sm text-muted-foreground" data-sync-off>
            {SYNC_OFF_LINE}
          </p>
        )}
      </CardHeader>
      <CardContent className="grid gap-3">
        <Button className="h-auto w-full justify-start py-3" autoFocus={came === 'create'} onClick={() => choose('create')}>
          <Plus className="size-5" />
          <span className="flex flex-col items-start">
            <span>Create New Account</span>
            <span className="text-xs font-normal opacity-80">First time using Dorvane</span>
          </span>
        </Button>
        <Button
          variant="outline"
          className="h-auto w-full justify-start py-3 whitespace-normal"
          disabled={!relaySet}
          autoFocus={came === 'existing'}
          onClick={() => choose('existing')}
        >
          <LogIn className="size-5" />
          <span className="flex flex-col items-start text-left">
            <span>I Already Have an Account</span>
            <span className="text-xs font-normal text-muted-foreground">
              {relaySet ? 'Sign in and sync from another device' : NO_RELAY_FOR_EXISTING}
            </span>
          </span>
        </Button>
      </CardContent>
    </>
  );
}

/** A form view's heading: the way back, the title and its line. */
function FormHeader({ title, line, back, ...rest }: { title: string; line: string; back: () => void; 'data-sync-line'?: boolean }) {
  return (
    <CardHeader>
      <button type="button" onClick={back} className="flex w-fit items-center gap-1 text-sm text-muted-foreground hover:text-foreground cursor-pointer">
        <ArrowLeft className="size-4" /> Back
      </button>
      <CardTitle className="text-xl">{title}</CardTitle>
      <CardDescription {...rest}>{line}</CardDescription>
    </CardHeader>
  );
}

function ErrorLine({ error }: { error: string }) {
  return error ? (
    <p className="text-sm text-destructive" role="alert">
      {error}
    </p>
  ) : null;
}

interface FormViewProps<F> {
  form: F;
  change: (form: F) => void;
  submit: () => void;
  back: () => void;
  error: string;
}

/** The form's inputs, each bound to one field. */
function bind<F>(form: F, change: (form: F) => void) {
  return (key: keyof F) => ({
    value: form[key] as string,
    onChange: (e: React.ChangeEvent<HTMLInputElement>) => change({ ...form, [key]: e.target.value }),
  });
}

function onSubmit(submit: () => void) {
  return (e: React.FormEvent) => {
    e.preventDefault();
    submit();
  };
}

function CreateView({ form, change, submit, back, error, relaySet }: FormViewProps<CreateForm> & { relaySet: boolean }) {
  const field = bind(form, change);
  const placeholderName = (form.displayName || form.username || 'My') + "'s Workspace";
  return (
    <>
      <FormHeader
        title="Create Account"
        line={relaySet ? 'Your account syncs across all your devices automatically.' : SYNC_OFF_LINE}
        back={back}
        data-sync-line
      />
      <CardContent>
        <form className="grid gap-4" onSubmit={onSubmit(submit)}>
          <Field id="setup-display-name" label="Display Name" autoFocus {...field('displayName')} />
          <Field id="setup-username" label="Username" required autoComplete="username" {...field('username')} />
          <Field id="setup-password" label="Password" type="password" required autoComplete="new-password" {...field('password')} />
          <Field id="setup-workspace" label="Workspace Name" placeholder={placeholderName} {...field('workspaceName')} />
          <Field
            id="setup-invite"
            label="Invite Code"
            hint="(optional)"
            placeholder="47"
            className="font-mono tracking-widest"
            {...field('inviteCode')}
          />
          <ErrorLine error={error} />
          <Button type="submit">Create Account</Button>
        </form>
      </CardContent>
    </>
  );
}

function ExistingView({ form, change, submit, back, error }: FormViewProps<ExistingForm>) {
  const field = bind(form, change);
  return (
    <>
      <FormHeader title="Sign In" line="Enter your credentials. Your data will sync automatically." back={back} />
      <CardContent>
        <form className="grid gap-4" onSubmit={onSubmit(submit)}>
          <Field id="existing-username" label="Username" required autoComplete="username" autoFocus {...field('username')} />
          <Field id="existing-password" label="Password" type="password" required autoComplete="current-password" {...field('password')} />
          <Field
            id="existing-device-code"
            label="Device Code"
            hint="(optional)"
            className="font-mono tracking-widest"
            aria-describedby="existing-device-code-hint"
            {...field('deviceCode')}
          />
          <p id="existing-device-code-hint" className="-mt-2 text-xs text-muted-foreground">
            {DEVICE_CODE_HINT}
          </p>
          <ErrorLine error={error} />
          <Button type="submit">
            <LogIn className="size-4" /> Sign In
          </Button>
        </form>
      </CardContent>
    </>
  );
}

/** A set-up that reached its end but met failures on the way: they wait here until the user goes on. */
function ResultView({ warnings, proceed }: { warnings: string[]; proceed: () => void }) {
  return (
    <>
      <CardHeader>
        <CardTitle className="text-xl">Signed In with Warnings</CardTitle>
        <CardDescription>Your account is ready on this device, but not everything worked.</CardDescription>
      </CardHeader>
      <CardContent className="grid gap-4">
        <ul className="grid gap-2" data-slot="setup-warnings">
          {warnings.map((w, i) => (
            <li key={i} className="flex items-start gap-2 text-sm" role="alert">
              <AlertTriangle className="mt-0.5 size-4 shrink-0 text-yellow-500" />
              <span className="break-words">{w}</span>
            </li>
          ))}
        </ul>
        <Button autoFocus onClick={proceed}>Continue</Button>
      </CardContent>
    </>
  );
}

/**
 * The first-run screen: a choice, the two forms, a busy card while a path runs and the
 * warnings it met. The paths themselves are in setupSteps.ts. `onAccountMade` tells the
 * app that a local account exists: once the path has ended, never in its middle (the
 * first-run guard would leave this screen).
 */
export function SetupPage({ onAccountMade }: { onAccountMade: () => void }) {
  const navigate = useNavigate();
  const [view, setView] = React.useState<View>('choose');
  const [busy, setBusy] = React.useState(false);
  const [progress, setProgress] = React.useState('');
  const [error, setError] = React.useState('');
  const [create, setCreate] = React.useState<CreateForm>({ displayName: '', username: '', password: '', workspaceName: '', inviteCode: '' });
  const [existing, setExisting] = React.useState<ExistingForm>({ username: '', password: '', deviceCode: '' });
  const [result, setResult] = React.useState<SetupOutcome | null>(null);
  const [came, setCame] = React.useState<Choice | null>(null);
  const relaySet = relayIsSet();

  const enter = (session: Session) => {
    onAccountMade();
    useAuthStore.getState().setSession(session.id, sessionUser(session));
    navigate('/', { replace: true });
  };

  const run = async (path: (report: SetupReport) => Promise<SetupOutcome>) => {
    if (busy) return;
    setBusy(true);
    setError('');
    let accountMade = false;
    try {
      const outcome = await path({ progress: setProgress, accountMade: () => (accountMade = true) });
      if (outcome.warnings.length === 0) {
        enter(outcome.session);
        return;
      }
      setResult(outcome);
      setView('result');
    } catch (err) {
      setError(failureText(err));
      // The account stays even when a later step failed: sign-in is the way on.
      if (accountMade) onAccountMade();
    }
    setProgress('');
    setBusy(false);
  };

  const back = () => {
    if (view === 'create' || view === 'existing') setCame(view);
    setView('choose');
    setError('');
  };

  const forms = { back, error };
  let content: React.ReactNode;
  if (busy) {
    content = <BusyView progress={progress} />;
  } else if (view === 'result' && result) {
    content = <ResultView warnings={result.warnings} proceed={() => enter(result.session)} />;
  } else if (view === 'create') {
    const submit = () => {
      if (create.username && create.password) void run((report) => createAccount(create, report));
    };
    content = <CreateView form={create} change={setCreate} submit={submit} relaySet={relaySet} {...forms} />;
  } else if (view === 'existing') {
    const submit = () => {
      if (existing.username && existing.password) void run((report) => signInExisting(existing, report));
    };
    content = <ExistingView form={existing} change={setExisting} submit={submit} {...forms} />;
  } else {
    content = <ChooseView relaySet={relaySet} choose={setView} came={came} />;
  }
  return <SetupCard>{content}</SetupCard>;
}
