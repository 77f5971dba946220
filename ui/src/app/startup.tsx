import * as React from 'react';
import { checkHasUser, validateSession } from '@/hooks/commands';
import { useAuthStore } from '@/lib/stores';

// Whether a local account exists, read once at start-up; the first-run screen
// sets it once it has made an account, so a later sign-out lands on sign-in.
interface HasUserValue {
  hasUser: boolean;
  setHasUser(value: boolean): void;
}

const HasUserContext = React.createContext<HasUserValue>({ hasUser: false, setHasUser: () => undefined });

export function HasUserProvider({ initial, children }: { initial: boolean; children: React.ReactNode }) {
  const [hasUser, setHasUser] = React.useState(initial);
  const value = React.useMemo(() => ({ hasUser, setHasUser }), [hasUser]);
  return <HasUserContext.Provider value={value}>{children}</HasUserContext.Provider>;
}

export function useHasUser(): HasUserValue {
  return React.useContext(HasUserContext);
}

/** The start-up checks: is there a local account, and is the stored session still good? */
export async function runStartupChecks(): Promise<boolean> {
  let hasUser = false;
  try {
    hasUser = (await checkHasUser()) === true;
  } catch {
    return false;
  }
  const { sessionId } = useAuthStore.getState();
  if (sessionId) {
    try {
      const user = await validateSession(sessionId);
      useAuthStore.getState().setSession(sessionId, user);
    } catch {
      // A session the native side refuses is of no further use: forget it.
      useAuthStore.getState().forgetSessionId();
    }
  }
  return hasUser;
}
