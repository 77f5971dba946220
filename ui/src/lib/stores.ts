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
}));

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
