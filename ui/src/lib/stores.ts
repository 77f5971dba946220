import { create } from 'zustand';

// The page keeps exactly three values between starts, all in local storage.
export const STORAGE_KEYS = {
  sessionId: 'sessionId',
  activeWorkspaceId: 'activeWorkspaceId',
  activeWorkspaceName: 'activeWorkspaceName',
} as const;

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string | null) {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // Storage refused (private mode, full disk): the page still works for this run.
  }
}

export interface SessionUser {
  id: string;
  username: string;
  display_name: string;
}

export interface AuthState {
  sessionId: string | null;
  user: SessionUser | null;
  isAuthenticated: boolean;
  setSession(sessionId: string, user: SessionUser): void;
  clearSession(): void;
  /** Drops a stored session id that the native side no longer accepts. */
  forgetSessionId(): void;
  /**
   * Signs this tab out after another tab did (or the host refused it as signed out), leaving
   * local storage, which holds whatever the other tab stored since, as it is.
   */
  endSessionHere(): void;
}

export const useAuthStore = create<AuthState>((set) => ({
  sessionId: read(STORAGE_KEYS.sessionId),
  user: null,
  isAuthenticated: false,
  setSession(sessionId, user) {
    write(STORAGE_KEYS.sessionId, sessionId);
    set({
      sessionId,
      user: { id: user.id, username: user.username, display_name: user.display_name },
      isAuthenticated: true,
    });
  },
  clearSession() {
    write(STORAGE_KEYS.sessionId, null);
    write(STORAGE_KEYS.activeWorkspaceId, null);
    write(STORAGE_KEYS.activeWorkspaceName, null);
    set({ sessionId: null, user: null, isAuthenticated: false });
  },
  forgetSessionId() {
    write(STORAGE_KEYS.sessionId, null);
    set({ sessionId: null });
  },
  endSessionHere() {
    set({ sessionId: null, user: null, isAuthenticated: false });
    useWorkspaceStore.getState().resetActiveWorkspace();
  },
}));

// Local storage is shared by every tab of the address: when another tab signs out (or in as
// someone else), the stored session is no longer this tab's, and this tab signs out at once.
if (typeof window !== 'undefined') {
  window.addEventListener('storage', (event) => {
    if (event.key !== STORAGE_KEYS.sessionId && event.key !== null) return;
    const auth = useAuthStore.getState();
    if (auth.isAuthenticated && read(STORAGE_KEYS.sessionId) !== auth.sessionId) auth.endSessionHere();
  });
}

export interface WorkspaceState {
  activeWorkspaceId: string | null;
  activeWorkspaceName: string | null;
  setActiveWorkspace(id: string, name: string): void;
  /** Forgets the active workspace in memory; storage is cleared by clearSession. */
  resetActiveWorkspace(): void;
}

export const useWorkspaceStore = create<WorkspaceState>((set) => ({
  activeWorkspaceId: read(STORAGE_KEYS.activeWorkspaceId),
  activeWorkspaceName: read(STORAGE_KEYS.activeWorkspaceName),
  setActiveWorkspace(id, name) {
    write(STORAGE_KEYS.activeWorkspaceId, id);
    write(STORAGE_KEYS.activeWorkspaceName, name);
    set({ activeWorkspaceId: id, activeWorkspaceName: name });
  },
  resetActiveWorkspace() {
    set({ activeWorkspaceId: null, activeWorkspaceName: null });
  },
}));

export interface UiState {
  sidebarCollapsed: boolean;
  toggleSidebar(): void;
}

// Memory only: every start shows the sidebar.
export const useUiStore = create<UiState>((set) => ({
  sidebarCollapsed: false,
  toggleSidebar() {
    set((s) => ({ sidebarCollapsed: !s.sidebarCollapsed }));
  },
}));

/** The user id commands receive: the signed-in user's, or an empty text. */
export function currentUserId(): string {
  return useAuthStore.getState().user?.id ?? '';
}

/** The active workspace id, or null when none is active. */
export function currentWorkspaceId(): string | null {
  return useWorkspaceStore.getState().activeWorkspaceId;
}

/** For commands that need a workspace: the active one or "default". */
export function currentWorkspaceOrDefault(): string {
  return currentWorkspaceId() ?? 'default';
}
