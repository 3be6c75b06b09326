// Fixture page of the library grids: the files grid, the works grid or the
// duplicates view over the stub's scripted library, with the context menu.
// `window.libraryPage` switches the view and the filter, opens a list
// position and reports the held pages and the viewer's state.
import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { create } from 'zustand';
import { I18nProvider } from '../src/i18n';
import { DuplicatesView, MediaGrid, WorksGrid, type ListFilter, type OpenPosition } from '../src/library';
import { ContextMenu } from '../src/menu';
import { createQueryClient } from '../src/queryDefaults';
import { pickStore, viewStore } from '../src/stores';

type View = 'media' | 'works' | 'duplicates' | 'none';

document.body.style.margin = '0';
const client = createQueryClient();
const page = create<{ view: View; filter: ListFilter; width: number | null }>()(() => ({
  view: 'media',
  filter: {},
  width: null,
}));
let openPosition: OpenPosition | null = null;
let lastTotal = -1;

function Fixture() {
  const { view, filter, width } = page();
  return (
    <div style={{ height: '100vh', width: width ?? '100%', display: 'flex', flexDirection: 'column' }}>
      {view === 'media' ? (
        <MediaGrid
          filter={filter}
          onTotal={(total) => {
            lastTotal = total;
          }}
          onNavigateReady={(open) => {
            openPosition = open;
          }}
        />
      ) : null}
      {view === 'works' ? <WorksGrid filter={filter} /> : null}
      {view === 'duplicates' ? <DuplicatesView filter={{ ...filter, duplicates: true }} /> : null}
      <ContextMenu />
    </div>
  );
}

export interface LibraryPage {
  show(view: View): void;
  setFilter(filter: ListFilter): void;
  setWidth(width: number | null): void;
  open(position: number): Promise<void>;
  // The pages the files grid holds: [start_index, item count] each.
  heldPages(): [number, number][];
  total(): number;
  viewer(): { open: boolean; mediaId: number | null; index: number | null; workId: number | null };
  picks(): readonly number[];
  setSelecting(on: boolean): void;
}

const libraryPage: LibraryPage = {
  show: (view) => page.setState({ view }),
  setFilter: (filter) => page.setState({ filter }),
  setWidth: (width) => page.setState({ width }),
  open: async (position) => {
    await openPosition?.(position);
  },
  heldPages: () => {
    const data = client.getQueryData<{ pages: { start_index: number; items: unknown[] }[] }>(['media', page.getState().filter]);
    return (data?.pages ?? []).map((held) => [held.start_index, held.items.length]);
  },
  total: () => lastTotal,
  viewer: () => {
    const state = viewStore.getState();
    return { open: state.viewerOpen, mediaId: state.selectedMediaId, index: state.selectedIndex, workId: state.selectedWorkId };
  },
  picks: () => pickStore.getState().ids,
  setSelecting: (on) => pickStore.getState().setMode(on),
};
(window as unknown as { libraryPage: LibraryPage }).libraryPage = libraryPage;

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <I18nProvider>
        <Fixture />
      </I18nProvider>
    </QueryClientProvider>
  </StrictMode>,
);
