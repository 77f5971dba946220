import { beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { QueryClientProvider } from '@tanstack/react-query';
import { answers, callsOf, resetFakeBridge } from '@/test/fakeBridge';
import { makeQueryClient } from '@/lib/queryClient';
import { useAuthStore, useWorkspaceStore } from '@/lib/stores';
import { AppRoutes } from './routes';
import { App } from './App';
import { HasUserProvider } from './startup';

vi.mock('@/lib/bridge', async () => (await import('@/test/fakeBridge')).fakeBridgeModule());

function Probe() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}

function signedIn(on: boolean) {
  useAuthStore.setState(
    on
      ? { sessionId: 's', user: { id: 'u', username: 'ann', display_name: 'Ann' }, isAuthenticated: true }
      : { sessionId: null, user: null, isAuthenticated: false },
  );
}

beforeEach(() => {
  resetFakeBridge();
  signedIn(false);
  useWorkspaceStore.setState({ activeWorkspaceId: null, activeWorkspaceName: null });
});

// [path opened, a local account exists, signed in, where the page ends]
const GUARDS: Array<[string, boolean, boolean, string]> = [
  ['/contacts', false, false, '/setup'],
  ['/', true, false, '/login'],
  ['/setup', true, false, '/login'],
  ['/setup', false, false, '/setup'],
  ['/login', false, false, '/setup'],
  ['/login', true, false, '/login'],
  ['/login', true, true, '/'],
  ['/setup', true, true, '/'],
  ['/settings', true, true, '/settings/profile'],
  ['/settings/', true, true, '/settings/profile'],
  ['/no/such/screen', true, true, '/'],
  ['/index.html', true, true, '/'],
  ['/CONTACTS/abc', true, true, '/CONTACTS/abc'],
  ['/deals/d1/', true, true, '/deals/d1/'],
  ['/settings/roles/r1', true, true, '/settings/roles/r1'],
  ['/invoices/i1', true, false, '/login'],
];

describe('route guards', () => {
  it.each(GUARDS)('%s (account %s, signed in %s) ends on %s', async (path, hasUser, auth, end) => {
    signedIn(auth);
    render(
      <QueryClientProvider client={makeQueryClient()}>
        <HasUserProvider initial={hasUser}>
          <MemoryRouter initialEntries={[path]}>
            <AppRoutes />
            <Probe />
          </MemoryRouter>
        </HasUserProvider>
      </QueryClientProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('path').textContent).toBe(end));
  });
});

describe('start-up', () => {
  function start(path: string) {
    window.history.replaceState(null, '', path);
    render(
      <QueryClientProvider client={makeQueryClient()}>
        <App />
      </QueryClientProvider>,
    );
  }

  it('shows only "Loading..." until check_has_user answers, and skips validation without a session', async () => {
    let answer: (v: boolean) => void = () => undefined;
    answers.set('check_has_user', () => new Promise<boolean>((r) => (answer = r)));
    start('/');
    expect(document.body.textContent).toBe('Loading...');
    answer(true);
    await screen.findByText('Sign in to your account');
    expect(callsOf('validate_session')).toHaveLength(0);
  });

  it('signs a valid stored session in and lands on the dashboard', async () => {
    localStorage.setItem('sessionId', 'good');
    useAuthStore.setState({ sessionId: 'good' });
    answers.set('check_has_user', true);
    answers.set('validate_session', { id: 'u1', username: 'ann', display_name: 'Ann', created_at: '', updated_at: '' });
    start('/index.html');
    await screen.findByRole('heading', { name: 'Dashboard' });
    expect(window.location.pathname).toBe('/');
    expect(callsOf('validate_session')).toEqual([{ sessionId: 'good' }]);
    expect(useAuthStore.getState().user).toEqual({ id: 'u1', username: 'ann', display_name: 'Ann' });
  });

  it('forgets a stored session that validation rejects', async () => {
    localStorage.setItem('sessionId', 'stale');
    useAuthStore.setState({ sessionId: 'stale' });
    answers.set('check_has_user', true);
    answers.set('validate_session', () => Promise.reject('Invalid or expired session'));
    start('/contacts');
    await screen.findByText('Sign in to your account');
    expect(localStorage.getItem('sessionId')).toBeNull();
    expect(useAuthStore.getState().sessionId).toBeNull();
  });

  it('treats a failed check_has_user as no account', async () => {
    answers.set('check_has_user', () => Promise.reject('database is locked'));
    start('/');
    await screen.findByText('Welcome to Dorvane');
  });
});
