// Test support: a shell bridge whose calls wait until the test answers
// them, which also fails the test when two calls of the store's serial
// chain are in flight at once; and a mount of views with the providers.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, vi } from 'vitest';
import { I18nProvider } from '../i18n';
import { installFakeShell, type RecordedCall } from '../ipc/testing';
import { viewStore } from '../stores';
import type { StoreBatch } from './records';
import { resetStoreSession } from './session';
import { reloadStoreFetchState } from './state';

const CHAINED = new Set(['dlsite_fetch', 'dlsite_cancel', 'set_dlsite_settings']);

export function storeShell() {
  const shell = installFakeShell();
  const settled = new Set<RecordedCall>();
  let inFlight = 0;
  const overlaps: string[] = [];
  const seen = new Set<RecordedCall>();
  // Notices chained calls as they arrive.
  const scan = () => {
    for (const call of shell.calls) {
      if (seen.has(call)) continue;
      seen.add(call);
      if (!CHAINED.has(call.command)) continue;
      inFlight += 1;
      if (inFlight > 1) overlaps.push(call.command);
    }
  };
  const pending = (command: string) => {
    scan();
    return shell.calls.filter((call) => call.command === command && !settled.has(call));
  };
  const settle = (command: string, outcome: { value: unknown } | { error: unknown }) => {
    const [call] = pending(command);
    if (!call) throw new Error(`no pending ${command}; calls: ${shell.calls.map((c) => c.command).join(', ')}`);
    settled.add(call);
    if (CHAINED.has(call.command)) inFlight -= 1;
    if ('error' in outcome) call.reject(outcome.error);
    else call.resolve(outcome.value);
    return call.args;
  };
  return {
    ...shell,
    pending,
    settle,
    overlaps: () => (scan(), overlaps),
    sent: (command: string) => shell.calls.filter((call) => call.command === command).map((call) => call.args),
    order: () => shell.calls.map((call) => call.command),
  };
}

export type StoreShell = ReturnType<typeof storeShell>;

// Lets promises, zero-delay timers and React updates run.
export async function flush(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1)
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
}

export function mount(node: ReactNode, client: QueryClient) {
  const container = document.createElement('div');
  document.body.append(container);
  let root: Root;
  act(() => {
    root = createRoot(container);
    root.render(
      <QueryClientProvider client={client}>
        <I18nProvider>{node}</I18nProvider>
      </QueryClientProvider>,
    );
  });
  return {
    container,
    unmount: () => {
      act(() => root.unmount());
      container.remove();
    },
  };
}

export function button(container: ParentNode, label: string): HTMLButtonElement {
  const found = [...container.querySelectorAll('button')].find((b) => b.textContent === label);
  if (!found) throw new Error(`no button "${label}" in: ${[...container.querySelectorAll('button')].map((b) => b.textContent).join(' | ')}`);
  return found;
}

export const click = (element: HTMLElement) => act(() => element.click());

// A batch of work 7 with nothing counted yet.
export function testBatch(fields: Partial<StoreBatch> = {}): StoreBatch {
  return {
    ids: [7],
    already: 0,
    cacheApplied: 0,
    noCode: 0,
    carry: { done: 0, fetched: 0, notFound: 0, failed: 0 },
    paused: false,
    left: 0,
    refresh: false,
    ...fields,
  };
}

export interface StoreTestContext {
  shell: StoreShell;
  client: QueryClient;
  view: ReturnType<typeof mount> | null;
}

// Each test of a file: fake timers, English, empty storage, a fresh store
// session and shell; afterwards no overlapping chained calls.
export function useStoreTests(queryDefaults: { staleTime?: number } = {}): StoreTestContext {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  const context = {} as StoreTestContext;
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    localStorage.setItem('ui.locale', 'en');
    resetStoreSession();
    reloadStoreFetchState();
    viewStore.getState().openToolPage(null);
    context.shell = storeShell();
    context.client = new QueryClient({ defaultOptions: { queries: { retry: false, ...queryDefaults } } });
    context.view = null;
  });
  afterEach(() => {
    expect(context.shell.overlaps()).toEqual([]);
    context.view?.unmount();
    context.client.clear();
    context.shell.uninstall();
    vi.useRealTimers();
  });
  return context;
}
