// Fixture page of the shelf views: the sidebar tree, the heading, the strip
// and a works grid of plain cards that start work drags, with the context
// menu and the delete confirmation mounted once. `window.shelvesPage`
// exposes the stores and actions the tests drive.
import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { create } from 'zustand';
import { I18nProvider } from '../src/i18n';
import { ContextMenu, contextMenuState, type MenuItem } from '../src/menu';
import { createQueryClient } from '../src/queryDefaults';
import {
  createShelf,
  ShelfDeleteDialog,
  shelfDropState,
  shelfEditState,
  ShelfStrip,
  ShelfTrail,
  SidebarShelves,
  startRenaming,
  startWorkDrag,
  WORKS_SCROLL_ATTR,
} from '../src/shelves';
import { pickStore, useViewStore, viewStore } from '../src/stores';

const client = createQueryClient();
const layout = create<{ strip: boolean }>()(() => ({ strip: true }));
const opened: number[] = [];
const heights: number[] = [];
const WORKS = Array.from({ length: 40 }, (_, i) => ({ id: i + 1, title: `Work ${i + 1}` }));

function Grid() {
  const shelfId = useViewStore((state) => state.shelfId);
  const strip = layout((state) => state.strip);
  const [offset, setOffset] = useState(0);
  const grid = { [WORKS_SCROLL_ATTR]: '' };
  return (
    <div {...grid} className="fx-grid" style={{ height: 480, overflowY: 'auto', position: 'relative' }}>
      {strip ? (
        <ShelfStrip
          parent={shelfId}
          columns={4}
          onHeight={(height) => {
            heights.push(height);
            setOffset(height);
          }}
        />
      ) : null}
      <div data-offset={offset} style={{ display: 'grid', gridTemplateColumns: 'repeat(4, 1fr)', gap: 8 }}>
        {WORKS.map((work) => (
          <div
            key={work.id}
            className="fx-card"
            data-work={work.id}
            style={{ height: 90, background: '#eee', userSelect: 'none' }}
            onPointerDown={(event) => startWorkDrag(client, event, work.id, work.title)}
            onClick={() => opened.push(work.id)}
          >
            {work.title}
          </div>
        ))}
      </div>
    </div>
  );
}

function Fixture() {
  const shelfId = useViewStore((state) => state.shelfId);
  return (
    <div style={{ display: 'flex', gap: 16, padding: 8 }}>
      <aside className="fx-side" style={{ width: 236, flex: 'none' }}>
        <SidebarShelves />
      </aside>
      <main style={{ flex: 1, minWidth: 0 }}>
        <header style={{ height: 40 }}>
          {shelfId !== null ? <ShelfTrail id={shelfId} rootLabel="All works" /> : <h1 style={{ margin: 0 }}>All works</h1>}
        </header>
        <Grid />
      </main>
      <ContextMenu />
      <ShelfDeleteDialog />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <I18nProvider>
        <Fixture />
      </I18nProvider>
    </QueryClientProvider>
  </StrictMode>,
);

const api = {
  opened,
  heights,
  viewStore,
  pickStore,
  shelfEditState,
  shelfDropState,
  contextMenuState,
  startRenaming,
  createShelf: (parent: number | null, works: number[] = []) => createShelf(client, 'en', parent, works),
  showStrip: (shown: boolean) => layout.setState({ strip: shown }),
  openMenu: (x: number, y: number, labels: string[]) =>
    contextMenuState.getState().open(
      x,
      y,
      labels.map((label): MenuItem => ({ id: label, label })),
    ),
};
(window as unknown as { shelvesPage: typeof api }).shelvesPage = api;
export type ShelvesPage = typeof api;
