// The library options shared by the options pop-over and the chips: the
// stored sort and type, and the all-ages store setting with its saving.
import { useQueryClient } from '@tanstack/react-query';
import { create } from 'zustand';
import { errorText, type MessageValue } from '../i18n';
import { saveStoreSettings, useStoreSettings } from '../storeFetch';
import { useViewStore } from '../stores';
import { filesForced } from './title';

interface AllAgesSave {
  saving: boolean;
  error: MessageValue;
}

const useAllAgesSave = create<AllAgesSave>()(() => ({ saving: false, error: null }));

export function useLibraryOptions() {
  const client = useQueryClient();
  const sort = useViewStore((state) => state.workSort);
  const type = useViewStore((state) => state.workType);
  const settings = useStoreSettings().data;
  const { saving, error } = useAllAgesSave();
  const allAges = !!settings?.allAgesOnly;

  const setAllAges = async (on: boolean) => {
    useAllAgesSave.setState({ saving: true, error: null });
    try {
      await saveStoreSettings(client, { allAgesOnly: on });
      useAllAgesSave.setState({ saving: false });
    } catch (failure) {
      useAllAgesSave.setState({ saving: false, error: errorText(failure) });
    }
  };

  return {
    sort,
    type,
    allAges,
    settingsLoaded: settings !== undefined,
    saving,
    error,
    changed: (sort !== 'added' ? 1 : 0) + (type !== null ? 1 : 0) + (allAges ? 1 : 0),
    setAllAges,
    // Back to the plain library: sort and type cleared, all-ages off, and
    // the works view again unless duplicates or a kind hold the files view.
    reset: () => {
      const view = useViewStore.getState();
      view.setWorkSort('added');
      view.setWorkType(null);
      if (!filesForced(view)) view.setViewMode('work');
      if (allAges) void setAllAges(false);
    },
  };
}
