// Fixture page of the sidebar: the sidebar over the stub's root list, the
// one context menu and the filename-parsing dialog's host. `window.sidebarPage`
// exposes the view store and the root operations' state.
import { ContextMenu } from '../src/menu';
import { FilenameParseHost } from '../src/parse';
import { createQueryClient } from '../src/queryDefaults';
import { rootOpsState, useRoots } from '../src/roots';
import { Sidebar } from '../src/sidebar';
import { viewStore } from '../src/stores';
import { mountPage } from './mountPage';

const client = createQueryClient();

function Fixture() {
  const roots = useRoots().data ?? [];
  return (
    <div style={{ display: 'flex', height: '100vh' }}>
      <aside style={{ width: 260 }}>
        <Sidebar roots={roots} />
      </aside>
      <main style={{ flex: 1 }} />
      <FilenameParseHost roots={roots} />
      <ContextMenu />
    </div>
  );
}

mountPage(client, <Fixture />);

const api = {
  rootId: () => viewStore.getState().rootId,
  selectRoot: (rootId: number) => viewStore.getState().selectCollection({ rootId }),
  rootOps: () => {
    const { running, offline, error } = rootOpsState.getState();
    return { running, offline, error };
  },
};
(window as unknown as { sidebarPage: typeof api }).sidebarPage = api;
export type SidebarPage = typeof api;
