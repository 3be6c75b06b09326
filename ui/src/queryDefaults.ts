// The query cache's defaults, set once by the application shell: no refetch
// when the window regains focus, one retry of a failed query, and commands
// run whether or not the page believes it is online (they never leave the
// machine); changes are never retried.
import { QueryClient, type DefaultOptions } from '@tanstack/react-query';

export const QUERY_DEFAULTS = {
  queries: { refetchOnWindowFocus: false, retry: 1, networkMode: 'always' },
  mutations: { retry: false, networkMode: 'always' },
} as const satisfies DefaultOptions;

export function createQueryClient(): QueryClient {
  return new QueryClient({ defaultOptions: QUERY_DEFAULTS });
}
