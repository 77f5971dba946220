import * as React from 'react';
import { Navigate } from 'react-router';
import { useAuthStore } from '@/lib/stores';
import { useHasUser } from './startup';

export function RequireAuth({ children }: { children: React.ReactNode }) {
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  return isAuthenticated ? <>{children}</> : <Navigate to="/login" replace />;
}

export function SetupGuard({ children }: { children: React.ReactNode }) {
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const { hasUser } = useHasUser();
  if (!hasUser) return <>{children}</>;
  // "/login" would send a signed-in user on to "/": go there in one step.
  return <Navigate to={isAuthenticated ? '/' : '/login'} replace />;
}

export function LoginGuard({ children }: { children: React.ReactNode }) {
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const { hasUser } = useHasUser();
  if (isAuthenticated) return <Navigate to="/" replace />;
  if (!hasUser) return <Navigate to="/setup" replace />;
  return <>{children}</>;
}
