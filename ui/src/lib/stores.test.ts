import { beforeEach, describe, expect, it, vi } from 'vitest';

// The stores read local storage when their module loads, so each test loads
// a fresh copy after preparing storage.
async function freshStores() {
  vi.resetModules();
  return import('./stores');
}

const user = { id: 'u1', username: 'ann', display_name: 'Ann' };

describe('stores', () => {
  beforeEach(() => window.localStorage.clear());

  it('start from the three stored values and stay signed out until setSession', async () => {
    localStorage.setItem('sessionId', 's1');
    localStorage.setItem('activeWorkspaceId', 'w1');
    localStorage.setItem('activeWorkspaceName', 'Main');
    const { useAuthStore, useWorkspaceStore, useUiStore } = await freshStores();
    expect(useAuthStore.getState()).toMatchObject({ sessionId: 's1', user: null, isAuthenticated: false });
    expect(useWorkspaceStore.getState()).toMatchObject({ activeWorkspaceId: 'w1', activeWorkspaceName: 'Main' });
    expect(useUiStore.getState().sidebarCollapsed).toBe(false);
  });

  it('persist exactly the three keys and nothing else', async () => {
    const { useAuthStore, useWorkspaceStore, useUiStore } = await freshStores();
    useAuthStore.getState().setSession('s2', { ...user, extra: 'x' } as never);
    useWorkspaceStore.getState().setActiveWorkspace('w2', 'Team');
    useUiStore.getState().toggleSidebar();
    expect(Object.keys(localStorage).sort()).toEqual(['activeWorkspaceId', 'activeWorkspaceName', 'sessionId']);
    expect(localStorage.getItem('sessionId')).toBe('s2');
    expect(useAuthStore.getState().user).toEqual(user);
    expect(useAuthStore.getState().isAuthenticated).toBe(true);
    expect(useUiStore.getState().sidebarCollapsed).toBe(true);
  });

  it('clearSession removes all three keys and signs out', async () => {
    const { useAuthStore, useWorkspaceStore } = await freshStores();
    useAuthStore.getState().setSession('s3', user);
    useWorkspaceStore.getState().setActiveWorkspace('w3', 'Team');
    useAuthStore.getState().clearSession();
    expect(localStorage.length).toBe(0);
    expect(useAuthStore.getState()).toMatchObject({ sessionId: null, user: null, isAuthenticated: false });
  });

  it('reports the user and workspace values commands are sent', async () => {
    const s = await freshStores();
    expect(s.currentUserId()).toBe('');
    expect(s.currentWorkspaceId()).toBeNull();
    expect(s.currentWorkspaceOrDefault()).toBe('default');
    s.useAuthStore.getState().setSession('s', user);
    s.useWorkspaceStore.getState().setActiveWorkspace('w9', 'Nine');
    expect([s.currentUserId(), s.currentWorkspaceId(), s.currentWorkspaceOrDefault()]).toEqual(['u1', 'w9', 'w9']);
  });
});
