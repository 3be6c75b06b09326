// The menu of one root row: rescan it, make its subtitles, fill info from
// its file names, remove it from the library.
import type { QueryClient } from '@tanstack/react-query';
import type { Translator } from '../i18n';
import { coreApi } from '../ipc/api';
import type { MenuItem } from '../menu';
import { parseDialogState } from '../parse';
import { queryFamilies } from '../queryKeys';
import { rescanRoots, rootOpsState, type LibraryRoot } from '../roots';

export interface RootMenuHooks {
  askRemove(): void;
  fail(error: unknown): void;
}

export function rootMenu(client: QueryClient, t: Translator['t'], root: LibraryRoot, hooks: RootMenuHooks): MenuItem[] {
  const prepareSubtitles = async () => {
    try {
      await coreApi.prepareSubtitles({ root_id: root.id });
      await Promise.all(
        [queryFamilies.subtitleQueue, queryFamilies.subtitleSummary, queryFamilies.works].map((queryKey) =>
          client.invalidateQueries({ queryKey }),
        ),
      );
    } catch (failure) {
      hooks.fail(failure);
    }
  };
  return [
    {
      id: 'rescan-one',
      label: t('sidebar.rescanOne'),
      disabled: rootOpsState.getState().running,
      onSelect: () => void rescanRoots(client, [root]),
    },
    { id: 'subtitles-folder', label: t('subtitles.prepareFolder'), onSelect: () => void prepareSubtitles() },
    {
      id: 'parse',
      label: t('sidebar.parseNames'),
      onSelect: () => parseDialogState.getState().open({ id: root.id, name: root.name, depth: root.depth }),
    },
    { id: 'remove', label: t('sidebar.removeFolder'), danger: true, separated: true, onSelect: hooks.askRemove },
  ];
}
