// The interface under Chromium: Debian's chromium driven by playwright-core,
// the built page served on loopback under its production policy at one
// fixed origin, and the stub shell bridge installed before page scripts.
//
//   const app = await openApp(browser, { answers: { scan_snapshot: { value: snapshot } } });
//   await app.emit('library-progress', payload);
//   expect(await app.calls('list_works')).toEqual([...]);
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { routeMedia, type MediaFile } from './media';
import { startAppServer, type AppServer } from './server';

// The page's origin in every test: a loopback name that the browser maps to
// the test server's port, so parallel runs never share a port but always
// share one origin (and so one storage area per fresh context).
export const APP_HOST = 'app.corvale.localhost';
export const APP_ORIGIN = `http://${APP_HOST}`;

const STUB_SOURCE = readFileSync(fileURLToPath(new URL('./stub-bridge.js', import.meta.url)), 'utf8');

// How the stub answers a command: a value, an error text (what the backend
// rejects with), held until `settle`, or a sequence of those in order.
export type StubOutcome = { value: unknown } | { error: unknown };
export type StubAnswer = StubOutcome | { hold: true } | { sequence: (StubOutcome | { hold: true })[] };

// The scripted store service of the stub bridge: settings at the start,
// works answered from saved data, without a code or not found at the
// source, and the delay of chained calls.
export interface StoreServiceOptions {
  settings?: { consented?: boolean; genres?: boolean; allAgesOnly?: boolean };
  saved?: number[];
  noCode?: number[];
  notFound?: number[];
  latencyMs?: number;
}

// The scripted library service of the stub bridge: the lengths of the
// files, works and duplicates lists, and the delay of every answer.
export interface LibraryServiceOptions {
  media?: number;
  works?: number;
  duplicates?: number;
  latencyMs?: number;
}

export interface StubCall {
  index: number;
  command: string;
  args: Record<string, unknown>;
}

export interface Harness {
  browser: Browser;
  server: AppServer;
  close(): Promise<void>;
}

// Screenshots are kept for a person to look at: CORVALE_E2E_ARTIFACTS (the
// build folder under ctest), else a folder in the temp directory.
export function artifactPath(name: string): string {
  const dir = process.env.CORVALE_E2E_ARTIFACTS || join(tmpdir(), 'corvale-e2e-artifacts');
  mkdirSync(dir, { recursive: true });
  return join(dir, name);
}

function chromiumPath(): string {
  const path = process.env.CORVALE_CHROMIUM || '/usr/bin/chromium';
  if (!existsSync(path)) throw new Error(`chromium not found at ${path}: run scripts/setup.sh`);
  return path;
}

// One browser and one page server, for a whole test file.
export async function startHarness(): Promise<Harness> {
  const server = await startAppServer();
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: [`--host-resolver-rules=MAP ${APP_HOST} 127.0.0.1:${server.port}`, '--autoplay-policy=no-user-gesture-required'],
  });
  return {
    browser,
    server,
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}

export interface OpenOptions {
  // Commands' answers; a command without one rejects with a "stub:" text.
  answers?: Record<string, StubAnswer>;
  // false: no shell marker, the page runs as in a plain browser.
  shell?: boolean;
  // The browser's language list (first entry is navigator.language).
  languages?: string[];
  // Local-storage entries present before the page's scripts run.
  storage?: Record<string, string>;
  // Media tokens answered at MEDIA_ORIGIN/<token>.
  media?: Record<string, MediaFile>;
  // The scripted library service's options (see stub-bridge.js).
  library?: LibraryServiceOptions;
  // The page's size (the default viewport when absent).
  viewport?: { width: number; height: number };
  // Fake the page's time: it starts at this instant and stands still (no
  // timer fires) until the test moves it with page.clock (runFor,
  // fastForward, pauseAt, resume).
  clock?: Date | number;
}

export class AppPage {
  constructor(
    readonly context: BrowserContext,
    readonly page: Page,
  ) {}

  // Every command call so far, in order, optionally of one command only.
  async calls(command?: string): Promise<StubCall[]> {
    const all = await this.page.evaluate(() => (window as unknown as StubWindow).__corvaleStub.calls());
    return command === undefined ? all : all.filter((call) => call.command === command);
  }

  // Waits until `command` has been called `count` times and answers the calls.
  async waitForCalls(command: string, count = 1): Promise<StubCall[]> {
    await this.page.waitForFunction(
      ([name, n]) =>
        (window as unknown as StubWindow).__corvaleStub.calls().filter((c) => c.command === name).length >= n,
      [command, count] as const,
    );
    return this.calls(command);
  }

  // Changes how later calls of `command` are answered.
  async answer(command: string, answer: StubAnswer): Promise<void> {
    await this.page.evaluate(([name, a]) => (window as unknown as StubWindow).__corvaleStub.answer(name, a), [
      command,
      answer,
    ] as const);
  }

  // Answers a held call (by its index in the log).
  async settle(index: number, outcome: StubOutcome): Promise<boolean> {
    return this.page.evaluate(([i, o]) => (window as unknown as StubWindow).__corvaleStub.settle(i, o), [
      index,
      outcome,
    ] as const);
  }

  // Delivers a backend event to the page's listeners, as JSON text.
  async emit(event: string, payload: unknown): Promise<void> {
    await this.page.evaluate(([e, p]) => (window as unknown as StubWindow).__corvaleStub.emit(e, p), [
      event,
      payload,
    ] as const);
  }

  async listenerCount(event: string): Promise<number> {
    return this.page.evaluate((e) => (window as unknown as StubWindow).__corvaleStub.listenerCount(e), event);
  }

  async close(): Promise<void> {
    await this.context.close();
  }
}

interface StubWindow {
  __corvaleStub: {
    calls(): StubCall[];
    answer(command: string, answer: unknown): void;
    settle(index: number, outcome: unknown): boolean;
    emit(event: string, payload: unknown): void;
    listenerCount(event: string): number;
  };
}

// Opens the interface in a fresh context (fresh storage) and waits for it
// to load.
export async function openApp(harness: Harness, options: OpenOptions = {}): Promise<AppPage> {
  const languages = options.languages ?? ['en-US'];
  const context = await harness.browser.newContext({
    locale: languages[0],
    ...(options.viewport ? { viewport: options.viewport } : {}),
    extraHTTPHeaders: { 'Accept-Language': languages.join(',') },
  });
  if (options.languages && options.languages.length > 1) {
    await context.addInitScript((list: string[]) => {
      Object.defineProperty(Navigator.prototype, 'languages', { get: () => list, configurable: true });
    }, languages);
  }
  if (options.storage) {
    await context.addInitScript((entries: Record<string, string>) => {
      if (sessionStorage.getItem('corvale-test-seeded')) return;
      sessionStorage.setItem('corvale-test-seeded', '1');
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, options.storage);
  }
  if (options.shell !== false)
    await context.addInitScript({
      content: `(${STUB_SOURCE})(${JSON.stringify({ answers: options.answers ?? {}, library: options.library ?? null })});`,
    });
  if (options.clock !== undefined) {
    // An installed clock follows real time until it is paused; paused from
    // the start, a test's runFor steps count from the page's own start
    // however long the machine takes to load the page.
    await context.clock.install({ time: options.clock });
    await context.clock.pauseAt(options.clock);
  }
  const page = await context.newPage();
  if (options.media) await routeMedia(page, options.media);
  await page.goto(`${APP_ORIGIN}/`);
  return new AppPage(context, page);
}
