import { QueryClient } from '@tanstack/react-query';

export function makeQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 30_000, retry: false },
    },
  });
}

// One cache for the whole page.
export const queryClient = makeQueryClient();
