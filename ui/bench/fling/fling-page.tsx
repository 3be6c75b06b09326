// Page of the scroll benchmark: a fling through the files grid over the
// stub's list of 100,000 files, and the same fling over 2,000 cards
// rendered at once without paging or virtualisation. `window.flingBench`
// runs them; with `window.__flingAuto` set it runs both on load and puts
// the results into the document title ("fling:" and JSON), which is how
// the WebKitGTK driver reads them.
import { QueryClientProvider } from '@tanstack/react-query';
import { createRoot } from 'react-dom/client';
import { create } from 'zustand';
import { I18nProvider } from '../../src/i18n';
import { MediaCard, MediaGrid } from '../../src/library';
import { readMediaItem } from '../../src/library/records';
import { createQueryClient } from '../../src/queryDefaults';
import '../../src/library/library.css';

type Scenario = 'paged' | 'flat' | null;

export interface FlingResult {
  scenario: string;
  frames: number;
  p95FrameMs: number;
  maxFrameMs: number;
  longTasks: number;
  // "observer" when the browser reports long tasks, else frames over 50 ms.
  longTaskSource: string;
}

const FLAT_CARDS = 2000;
const FLING_FRAMES = 600;
const FLING_STEP_PX = 500;
const LONG_TASK_MS = 50;

const client = createQueryClient();
const state = create<{ scenario: Scenario }>()(() => ({ scenario: null }));
const flatItems = Array.from({ length: FLAT_CARDS }, (_, at) =>
  readMediaItem({ id: at + 1, kind: 'audio', title: `File ${at + 1}`, duration_ms: 60000, play_count: 1, created_ms: at }),
);

function FlatGrid() {
  return (
    <div className="grid-scroll">
      <div className="grid-rows" style={{ display: 'grid', gridTemplateColumns: 'repeat(6, minmax(0, 1fr))', columnGap: 16 }}>
        {flatItems.map((item, at) => (
          <MediaCard key={item.id} media={item} index={at} />
        ))}
      </div>
    </div>
  );
}

function Page() {
  const scenario = state((s) => s.scenario);
  return (
    <div style={{ height: '100vh', display: 'flex', flexDirection: 'column' }}>
      {scenario === 'paged' ? <MediaGrid filter={{}} /> : null}
      {scenario === 'flat' ? (
        <div className="library-grid">
          <FlatGrid />
        </div>
      ) : null}
    </div>
  );
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

async function waitFor(check: () => boolean): Promise<void> {
  while (!check()) await frame();
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? 0;
}

async function run(scenario: Exclude<Scenario, null>): Promise<FlingResult> {
  state.setState({ scenario: null });
  client.clear();
  await frame();
  state.setState({ scenario });
  await waitFor(() => document.querySelector('.media-card') !== null);
  const scroller = document.querySelector('.grid-scroll') as HTMLElement;

  let observed = 0;
  let observer: PerformanceObserver | null = null;
  const supported = typeof PerformanceObserver !== 'undefined' && PerformanceObserver.supportedEntryTypes?.includes('longtask');
  if (supported) {
    observer = new PerformanceObserver((list) => {
      observed += list.getEntries().length;
    });
    observer.observe({ type: 'longtask' });
  }
  const deltas: number[] = [];
  let last = await frame();
  for (let at = 0; at < FLING_FRAMES; at += 1) {
    scroller.scrollTop += FLING_STEP_PX;
    const now = await frame();
    deltas.push(now - last);
    last = now;
  }
  observer?.disconnect();
  return {
    scenario,
    frames: deltas.length,
    p95FrameMs: Math.round(percentile(deltas, 95) * 10) / 10,
    maxFrameMs: Math.round(Math.max(...deltas) * 10) / 10,
    longTasks: supported ? observed : deltas.filter((d) => d > LONG_TASK_MS).length,
    longTaskSource: supported ? 'observer' : 'frames over 50 ms',
  };
}

async function runAll(): Promise<FlingResult[]> {
  return [await run('paged'), await run('flat')];
}

const bench = { run, runAll };
(window as unknown as { flingBench: typeof bench }).flingBench = bench;
export type FlingBench = typeof bench;

document.body.style.margin = '0';
createRoot(document.getElementById('root')!).render(
  <QueryClientProvider client={client}>
    <I18nProvider>
      <Page />
    </I18nProvider>
  </QueryClientProvider>,
);

if ((window as unknown as { __flingAuto?: boolean }).__flingAuto) {
  void runAll().then(
    (results) => {
      document.title = `fling:${JSON.stringify(results)}`;
    },
    (error: unknown) => {
      document.title = `fling-error:${String(error)}`;
    },
  );
}
