import * as React from 'react';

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
