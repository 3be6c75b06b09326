import { describe, expect, it, vi } from 'vitest';
import { DropClickGuard, INTAKE_CHECK_FROM, isSubtitleOnlyDrop, waitForNewRoot, type NewRootWait } from './drops';

const root = (id: number, group_id: number | null = null) => ({ id, name: `r${id}`, available: true, group_id, depth: 0 });

function wait(answers: { roots: (poll: number) => unknown; intake?: (poll: number) => unknown }) {
  let polls = 0;
  let snapshots = 0;
  const state = { stopped: false };
  const w: NewRootWait = {
    stopped: () => state.stopped,
    listRoots: async () => {
      polls += 1;
      return answers.roots(polls);
    },
    scanSnapshot: async () => {
      snapshots += 1;
      return { intake: answers.intake?.(polls) ?? null };
    },
    sleep: async () => {},
  };
  return { w, state, polls: () => polls, snapshots: () => snapshots };
}

describe('drops', () => {
  it('leaves only all-subtitle drops to the subtitle handler', () => {
    expect(isSubtitleOnlyDrop(['/a/x.SRT', '/a/y.vtt', '/b/z.Lrc'])).toBe(true);
    expect(isSubtitleOnlyDrop(['/a/folder', '/a/x.srt'])).toBe(false);
    expect(isSubtitleOnlyDrop(['/a/x.srt.mp3'])).toBe(false);
    expect(isSubtitleOnlyDrop([])).toBe(false);
  });

  it('selects the lowest new root without a group, never a grouped one', async () => {
    const run = wait({ roots: (poll) => (poll < 3 ? [root(1), root(5, 1)] : [root(1), root(5, 1), root(9), root(7)]) });
    const found = await waitForNewRoot(4, run.w);
    expect(found?.root.id).toBe(7);
    expect(found?.roots.map((r) => r.id)).toEqual([1, 5, 9, 7]);
    expect(run.polls()).toBe(3);
  });

  it('counts a failed list as no roots and gives up at the 40th poll without an intake', async () => {
    const run = wait({
      roots: (poll) => {
        if (poll === 2) throw 'boom';
        return [root(1)];
      },
      intake: (poll) => (poll < INTAKE_CHECK_FROM + 5 ? 'folders' : null),
    });
    expect(await waitForNewRoot(1, run.w)).toBeNull();
    expect(run.polls()).toBe(INTAKE_CHECK_FROM + 5);

    const idle = wait({ roots: () => [] });
    expect(await waitForNewRoot(0, idle.w)).toBeNull();
    expect(idle.polls()).toBe(INTAKE_CHECK_FROM);
    expect(idle.snapshots()).toBe(1);
  });

  it('stops when adding ends', async () => {
    const run = wait({ roots: () => [] });
    run.w.listRoots = async () => {
      run.state.stopped = true;
      return [root(3)];
    };
    expect(await waitForNewRoot(0, run.w)).toBeNull();
  });

  it('swallows the first real click after a drop, until a press or key', () => {
    const guard = new DropClickGuard();
    const click = (detail: number) => ({ detail, preventDefault: vi.fn(), stopPropagation: vi.fn() });
    expect(guard.onClick(click(1))).toBe(false);
    guard.arm();
    const real = click(1);
    expect(guard.onClick(real)).toBe(true);
    expect(real.preventDefault).toHaveBeenCalled();
    expect(guard.onClick(click(1))).toBe(false);
    guard.arm();
    expect(guard.onClick(click(0))).toBe(false);
    expect(guard.isArmed()).toBe(false);
    guard.arm();
    guard.onPress();
    expect(guard.onClick(click(2))).toBe(false);
  });
});
