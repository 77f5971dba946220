import { logout } from '@/hooks/commands';
import { useAuthStore, useWorkspaceStore } from '@/lib/stores';

/**
 * Ends the session on the native side (a refusal is ignored), then forgets it
 * on the page, the active workspace included, so the next user starts clean.
 */
export async function signOut(): Promise<void> {
  const { sessionId } = useAuthStore.getState();
  if (sessionId !== null) {
    try {
      await logout(sessionId);
    } catch {
      // Sign-out always completes on the page.
    }
  }
  useAuthStore.getState().clearSession();
  useWorkspaceStore.getState().resetActiveWorkspace();
}
