// The views and panels that are closed at start: each is a script chunk of
// its own, fetched and evaluated when it is first shown (or when
// `preloadLaterViews` runs once the first screen is up), so the start
// neither evaluates nor renders them. A panel that draws nothing while
// closed is mounted from its first opening on and stays mounted, as it was
// before: its own state (what it keeps across closing) is unchanged.
import { useQueryClient } from '@tanstack/react-query';
import { lazy, Suspense, useEffect, useState, type ComponentType, type ReactNode } from 'react';

type Loader<P> = () => Promise<ComponentType<P>>;

interface LaterView<P> {
  View: ComponentType<P>;
  load: () => Promise<unknown>;
}

function Nothing() {
  return null;
}

// One loader a chunk. A view whose chunk is already loaded when it mounts is
// drawn at once, without a pass through Suspense (a preloaded panel opens in
// its first frame); each mounted view keeps the way it started, so it is
// never mounted twice. A chunk that fails to load leaves its view empty
// instead of failing the page, and a view mounted later asks for it again.
export function later<P>(loader: Loader<P>): LaterView<P> {
  let pending: Promise<ComponentType<P>> | null = null;
  let loaded: ComponentType<P> | null = null;
  const load = () => {
    pending ??= loader().then(
      (component) => (loaded = component),
      (failure: unknown) => {
        pending = null;
        throw failure;
      },
    );
    return pending;
  };
  const makeLazy = (): ComponentType<P> =>
    lazy(async () => {
      try {
        return { default: await load() };
      } catch {
        Lazy = makeLazy();
        return { default: Nothing as ComponentType<P> };
      }
    }) as unknown as ComponentType<P>;
  let Lazy = makeLazy();
  function View(props: P) {
    const [Ready] = useState(() => loaded);
    const [Waiting] = useState(() => Lazy);
    const shown = props as P & JSX.IntrinsicAttributes;
    if (Ready) return <Ready {...shown} />;
    return (
      <Suspense fallback={null}>
        <Waiting {...shown} />
      </Suspense>
    );
  }
  return { View, load };
}

// Each loader imports the view's own file: its chunk holds the view and what
// only it uses; what the first screen shares stays in the entry.
export const LaterSettingsDialog = later(() => import('../settings/SettingsDialog').then((m) => m.SettingsDialog));
export const LaterMediaViewer = later(() => import('../viewer/MediaViewer').then((m) => m.MediaViewer));
export const LaterWorkInfoDialog = later(() => import('../viewer/WorkInfoDialog').then((m) => m.WorkInfoDialog));
export const LaterHideDialog = later(() => import('../selection/HideDialog').then((m) => m.HideDialog));
export const LaterTagDialog = later(() => import('../selection/TagDialog').then((m) => m.TagDialog));
export const LaterFilenameParseHost = later(() => import('../parse/FilenameParseHost').then((m) => m.FilenameParseHost));
export const LaterSearchPage = later(() => import('../search/SearchPage').then((m) => m.SearchPage));
export const LaterFillPage = later(() => import('../fill/FillPage').then((m) => m.FillPage));
export const LaterStudioPage = later(() => import('../studio/StudioPage').then((m) => m.StudioPage));
export const LaterClassIndex = later(() => import('../classes/ClassIndex').then((m) => m.ClassIndex));
export const LaterDuplicatesView = later(() => import('../library/DuplicatesView').then((m) => m.DuplicatesView));

const ALL: readonly LaterView<never>[] = [
  LaterSettingsDialog,
  LaterMediaViewer,
  LaterWorkInfoDialog,
  LaterHideDialog,
  LaterTagDialog,
  LaterFilenameParseHost,
  LaterSearchPage,
  LaterFillPage,
  LaterStudioPage,
  LaterClassIndex,
  LaterDuplicatesView,
] as LaterView<never>[];

let preloaded = false;

// Whether the preload has started (for the tests).
export function laterViewsPreloaded(): boolean {
  return preloaded;
}

// Fetches and evaluates every chunk once, one after another, so a first
// opening later finds its view ready. A failure is left to the first use.
export function preloadLaterViews(): void {
  if (preloaded) return;
  preloaded = true;
  void ALL.reduce<Promise<unknown>>((previous, view) => previous.then(() => view.load().catch(() => {})), Promise.resolve());
}

// The moment after the first screen, for the preload: once no read is under
// way (or at the latest PRELOAD_LATEST_MS after the folders are read, as the
// cards' thumbnails may keep reads going), then a little later, so the
// fetch and evaluation stay off the first frames.
export const PRELOAD_AFTER_MS = 500;
export const PRELOAD_LATEST_MS = 2000;

// Preloads the chunks once `ready` (the first screen asked for) and its
// reads have been answered.
export function usePreloadWhenSettled(ready: boolean): void {
  const client = useQueryClient();
  useEffect(() => {
    if (!ready || preloaded) return undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const arm = () => {
      timer ??= setTimeout(preloadLaterViews, PRELOAD_AFTER_MS);
    };
    const check = () => {
      if (client.isFetching() === 0) arm();
    };
    const unsubscribe = client.getQueryCache().subscribe(check);
    const latest = setTimeout(arm, PRELOAD_LATEST_MS);
    check();
    return () => {
      unsubscribe();
      clearTimeout(latest);
      clearTimeout(timer);
    };
  }, [client, ready]);
}

// True from the first time `open` is true on.
export function useOpenedOnce(open: boolean): boolean {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  return opened || open;
}

// Draws `children` from the first time `open` is true on.
export function OnceOpened({ open, children }: { open: boolean; children: ReactNode }) {
  return useOpenedOnce(open) ? <>{children}</> : null;
}
