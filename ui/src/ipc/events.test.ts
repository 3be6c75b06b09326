import { afterEach, describe, expect, it, vi } from 'vitest';
import { onLibraryProgress, onTranslationProgress, safeUnlisten, Subscriptions } from './events';
import { installFakeShell } from './testing';

describe('event subscriptions', () => {
  afterEach(() => {
    delete window.__CORVALE_SHELL__;
  });

  it('outside the shell register nothing and resolve to a no-op', async () => {
    const off = await onLibraryProgress(() => {});
    expect(() => off()).not.toThrow();
  });

  it('deliver the payload alone until unsubscribed', async () => {
    const shell = installFakeShell();
    const seen = vi.fn();
    const off = await onTranslationProgress(seen);
    const payload = { done: 1, media_id: 2, target: 'ko', total: 3 };
    shell.emit('translation-progress', payload);
    off();
    shell.emit('translation-progress', payload);
    expect(seen.mock.calls).toEqual([[payload]]);
  });

  it('a view disposed before its subscription resolved still ends unsubscribed', async () => {
    const shell = installFakeShell();
    const subs = new Subscriptions();
    subs.add(onLibraryProgress(() => {}));
    subs.dispose();
    await Promise.resolve();
    await Promise.resolve();
    expect(shell.listenerCount('library-progress')).toBe(0);
  });

  it('dispose removes every remembered subscription', async () => {
    const shell = installFakeShell();
    const subs = new Subscriptions();
    subs.add(onLibraryProgress(() => {}));
    subs.add(onLibraryProgress(() => {}));
    await new Promise((r) => setTimeout(r, 0));
    expect(shell.listenerCount('library-progress')).toBe(2);
    subs.dispose();
    expect(shell.listenerCount('library-progress')).toBe(0);
  });

  it('safeUnlisten swallows a throw and a rejection', async () => {
    expect(() => safeUnlisten(() => { throw new Error('gone'); })).not.toThrow();
    const rejected = vi.fn(() => Promise.reject(new Error('gone')));
    safeUnlisten(rejected);
    safeUnlisten(undefined);
    await Promise.resolve();
    expect(rejected).toHaveBeenCalledOnce();
  });
});
