import * as React from 'react';
import { BrowserRouter } from 'react-router';
import { AppRoutes } from './routes';
import { HasUserProvider, runStartupChecks } from './startup';
import { STOPPED_TEXT, hostStopped, onHostStopped } from '@/lib/stopped';

export function LoadingScreen() {
  return <div className="flex h-full items-center justify-center text-muted-foreground">Loading...</div>;
}

/** What is left of the page once its host has gone: nothing of the application stays on screen. */
export function StoppedScreen() {
  return (
    <div role="alert" className="flex h-full items-center justify-center p-8 text-center">
      {STOPPED_TEXT}
    </div>
  );
}

/** Start-up checks first; nothing is routed until they are done. */
export function App() {
  const stopped = React.useSyncExternalStore(onHostStopped, hostStopped);
  const [hasUser, setHasUser] = React.useState<boolean | null>(null);
  React.useEffect(() => {
    let live = true;
    runStartupChecks().then((value) => {
      if (live) setHasUser(value);
    });
    return () => {
      live = false;
    };
  }, []);
  if (stopped) return <StoppedScreen />;
  if (hasUser === null) return <LoadingScreen />;
  return (
    <HasUserProvider initial={hasUser}>
      <BrowserRouter>
        <AppRoutes />
      </BrowserRouter>
    </HasUserProvider>
  );
}
