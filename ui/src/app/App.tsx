import * as React from 'react';
import { BrowserRouter } from 'react-router';
import { AppRoutes } from './routes';
import { HasUserProvider, runStartupChecks } from './startup';

export function LoadingScreen() {
  return <div className="flex h-full items-center justify-center text-muted-foreground">Loading...</div>;
}

/** Start-up checks first; nothing is routed until they are done. */
export function App() {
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
  if (hasUser === null) return <LoadingScreen />;
  return (
    <HasUserProvider initial={hasUser}>
      <BrowserRouter>
        <AppRoutes />
      </BrowserRouter>
    </HasUserProvider>
  );
}
