import { checkHasUser, validateSession } from '@/hooks/commands';
import { useAuthStore } from '@/lib/stores';

// The account flag lives beside the hooks, so the first-run screen can set it without reaching up here.
export { HasUserProvider, useHasUser } from '@/hooks/hasUser';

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
