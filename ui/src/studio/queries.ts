// The studio's queries, all below the "studio" family so that one
// invalidation refreshes every list the studio shows.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { coreApi, organizerApi } from '../ipc/api';
import { queryFamilies, queryKeys } from '../queryKeys';
import { DEFAULT_WORK_FILTER } from '../storeFetch';
import { readIssue, readList, readProject, readStudioWorks, readTerm, readLine } from './records';

export const WORK_SEARCH_LIMIT = 30;
// How often an empty line list is asked again while subtitles are made.
export const EMPTY_LINES_POLL_MS = 3000;

export function useStudioProjects() {
  return useQuery({
    queryKey: queryKeys.studio('projects'),
    queryFn: async () => readList(readProject)(await organizerApi.projects()),
    retry: 1,
  });
}

export function useStudioWorks(search: string) {
  return useQuery({
    queryKey: queryKeys.studio('works', search),
    queryFn: async () =>
      readStudioWorks(
        await coreApi.listWorks({ ...DEFAULT_WORK_FILTER, query: search }, 0, WORK_SEARCH_LIMIT),
      ),
    retry: 1,
  });
}

export function useStudioLines(projectId: number) {
  return useQuery({
    queryKey: queryKeys.studio('lines', projectId),
    queryFn: async () => readList(readLine)(await organizerApi.lines(projectId)),
    retry: 1,
    refetchInterval: (query) => (query.state.data?.length ? false : EMPTY_LINES_POLL_MS),
  });
}

export function useStudioQa(projectId: number) {
  return useQuery({
    queryKey: queryKeys.studio('qa', projectId),
    queryFn: async () => readList(readIssue)(await organizerApi.qa(projectId)),
    retry: 1,
  });
}

export function useStudioGlossary(projectId: number) {
  return useQuery({
    queryKey: queryKeys.studio('glossary', projectId),
    queryFn: async () => readList(readTerm)(await organizerApi.glossary(projectId)),
    retry: 1,
  });
}

export function useRefreshStudio() {
  const client = useQueryClient();
  return useCallback(() => client.invalidateQueries({ queryKey: queryFamilies.studio }), [client]);
}
