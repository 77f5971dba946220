import type { ReactNode } from 'react';
import { render, screen } from '@testing-library/react';
import { MemoryRouter, Routes } from 'react-router';
import { TooltipProvider } from '@/components/ui';
import { withQueryClient } from './fakeBridge';

/** Renders `routes` at `path` as the shell does, with a fresh query client (returned). */
export function renderRoutes(path: string, routes: ReactNode) {
  const { wrapper: Wrapper, client } = withQueryClient();
  render(
    <Wrapper>
      <TooltipProvider>
        <MemoryRouter initialEntries={[path]}>
          <Routes>{routes}</Routes>
        </MemoryRouter>
      </TooltipProvider>
    </Wrapper>,
  );
  return client;
}

// Buttons are found by their text: role queries are slow in jsdom on a busy machine.
export const button = (text: string) => screen.getByText(text, { selector: 'button' }) as HTMLButtonElement;
export const buttonFound = async (text: string) =>
  (await screen.findByText(text, { selector: 'button' })) as HTMLButtonElement;
