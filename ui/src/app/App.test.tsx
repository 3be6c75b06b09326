import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell } from '../ipc/testing';
import { I18nProvider } from '../i18n';
import { App } from './App';

const app = (
  <I18nProvider>
    <App />
  </I18nProvider>
);

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const progress = (sequence: number, status: string, discovered = 0) => ({
  sequence, generation: 0, status, root_id: null, discovered, indexed: 0, pending: 0,
  queued_roots: [], notice: null, intake: null, skipped: 0, error: null, analysis_error: null,
});

describe('App', () => {
  let container: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    delete window.__CORVALE_SHELL__;
  });

  const text = (id: string) => container.querySelector(`[data-testid=${id}]`)?.textContent;

  it('shows the title and the snapshot, then newer progress events only', async () => {
    const shell = installFakeShell();
    await act(async () => root.render(app));
    expect(container.querySelector('h1')?.textContent).toBe('Quillory');
    const snapshot = shell.calls.find((c) => c.command === 'scan_snapshot');
    expect(snapshot).toBeDefined();
    await act(async () => snapshot!.resolve(progress(4, 'idle')));
    expect(text('status')).toBe('idle');
    await act(async () => shell.emit('library-progress', progress(3, 'stale')));
    expect(text('status')).toBe('idle');
    await act(async () => shell.emit('library-progress', progress(5, 'scanning', 9)));
    expect(text('status')).toBe('scanning');
    expect(text('discovered')).toBe('9');
  });

  it('outside the shell shows the connection failure and does not throw', async () => {
    await act(async () => root.render(app));
    expect(text('progress-empty')).toBe('App connection failed');
  });

  it('unmounting removes its event listener', async () => {
    const shell = installFakeShell();
    await act(async () => root.render(app));
    expect(shell.listenerCount('library-progress')).toBe(1);
    act(() => root.unmount());
    expect(shell.listenerCount('library-progress')).toBe(0);
    root = createRoot(container);
  });
});
