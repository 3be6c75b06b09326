// The work types the library knows, for the options' type choice.
import { useQuery } from '@tanstack/react-query';
import { organizerApi } from '../ipc/api';
import { shellBridge } from '../ipc/shell';
import { queryKeys } from '../queryKeys';

export interface WorkTypeEntry {
  work_type: string;
  label: string | null;
  works: number;
}

export const WORK_TYPES_FRESH_MS = 30_000;

export function readWorkTypes(raw: unknown): WorkTypeEntry[] {
  if (!Array.isArray(raw)) return [];
  return raw
    .filter((row): row is Record<string, unknown> => !!row && typeof row === 'object' && typeof row.work_type === 'string')
    .map((row) => ({
      work_type: row.work_type as string,
      label: typeof row.label === 'string' && row.label !== '' ? row.label : null,
      works: typeof row.works === 'number' ? row.works : 0,
    }));
}

export function useWorkTypes(open: boolean) {
  return useQuery({
    queryKey: queryKeys.workTypes(),
    queryFn: async () => readWorkTypes(await organizerApi.workTypes()),
    enabled: open && shellBridge() !== undefined,
    staleTime: WORK_TYPES_FRESH_MS,
    retry: false,
  });
}

export interface TypeOption {
  value: string;
  text: string;
}

// The listed types with their counts; a chosen type no longer listed
// stays as its own entry so that the choice shows until changed.
export function typeOptions(types: readonly WorkTypeEntry[], chosen: string | null): TypeOption[] {
  const options: TypeOption[] = [];
  if (chosen !== null && !types.some((type) => type.work_type === chosen)) options.push({ value: chosen, text: chosen });
  for (const type of types) options.push({ value: type.work_type, text: `${type.label ?? type.work_type} (${type.works})` });
  return options;
}
