import * as React from 'react';
import { vi } from 'vitest';
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { makeQueryClient } from '@/lib/queryClient';

// A stand-in for the native side in unit tests. Use it with
//   vi.mock('@/lib/bridge', () => fakeBridgeModule());
// then answer commands with `answers.set(name, value | (args) => value)`; a
// missing answer rejects with "Command {name} not found", like the shell.

export type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export const answers = new Map<string, Answer>();
export const calls: Array<{ name: string; args: Record<string, unknown> }> = [];

export async function fakeCallCommand(name: string, args: Record<string, unknown> = {}) {
  calls.push({ name, args });
  if (!answers.has(name)) throw `Command ${name} not found`;
  const answer = answers.get(name);
  return typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
}

export function fakeBridgeModule() {
  return { callCommand: vi.fn(fakeCallCommand) };
}

export function resetFakeBridge() {
  answers.clear();
  calls.length = 0;
}

export function callsOf(name: string) {
  return calls.filter((c) => c.name === name).map((c) => c.args);
}

export function withQueryClient(client: QueryClient = makeQueryClient()) {
  const Wrapper = ({ children }: { children: React.ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  return { client, wrapper: Wrapper };
}
