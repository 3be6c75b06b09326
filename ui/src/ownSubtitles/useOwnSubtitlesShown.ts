// Whether the user's own subtitles are shown for an item in one of the
// translation targets; false until the backend has answered.
import { useQuery } from '@tanstack/react-query';
import { organizerApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';
import type { OwnSubtitleState } from '../ipc/commands.generated';
export type { OwnSubtitleState };

export const ownCount = (value: unknown): number => (typeof value === 'number' && value > 0 ? value : 0);

export async function fetchOwnState(mediaId: number, language: string): Promise<OwnSubtitleState> {
  const answer = await organizerApi.ownSubtitle(mediaId, language);
  return { own: ownCount(answer?.own), parked: ownCount(answer?.parked), machine: ownCount(answer?.machine) };
}

export function useOwnSubtitlesShown(mediaId: number | null, targets: readonly string[]): boolean {
  const key = targets.join('+');
  const query = useQuery({
    queryKey: queryKeys.transcript(mediaId ?? 0, 'own-shown', key),
    queryFn: async () => {
      const states = await Promise.all(targets.map((target) => fetchOwnState(mediaId!, target)));
      return states.some((state) => state.own > 0);
    },
    enabled: mediaId !== null && targets.length > 0,
  });
  return query.data === true;
}
