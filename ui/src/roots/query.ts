// The cached root list of `list_roots`.
import { useQuery } from '@tanstack/react-query';
import { coreApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';
import { readRoots } from './records';

export function rootsQuery() {
  return { queryKey: queryKeys.roots(), queryFn: async () => readRoots(await coreApi.listRoots()) };
}

export function useRoots() {
  return useQuery(rootsQuery());
}
