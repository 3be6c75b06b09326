// Whether the user's own subtitle files lie beside a track that shows no
// lines yet: the first transcript page says so. They are read when the
// track's subtitles are made, so the players say that instead of "no
// subtitles". Asked only while `enabled` (no lines shown).
import { useQuery } from '@tanstack/react-query';
import { coreApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';

export function useSubtitleFilesBeside(mediaId: number | null, enabled: boolean): boolean {
  const asked = enabled && mediaId !== null;
  const { data } = useQuery({
    queryKey: queryKeys.transcript(mediaId ?? 0, 'files'),
    queryFn: async () => {
      const page = await coreApi.transcript(mediaId!, null, null, []);
      return page?.subtitle_files === true;
    },
    enabled: asked,
    staleTime: 30_000,
  });
  return asked && data === true;
}
