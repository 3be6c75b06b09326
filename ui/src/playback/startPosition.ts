// Where a newly loaded source starts: a pending start request for this
// media (from a search hit, say) wins; without one the stored resume
// position applies once; an autoplaying source then starts on its own.
//
// Runs come from the element's metadata, from view store changes and from
// opening; a run asked for while one is in progress is repeated after it.
import { viewStore, type PendingSeek } from '../stores';
import { FINISHED_WITHIN_S } from './playReceipt';

export interface StartPositionOptions {
  element: HTMLMediaElement;
  mediaId: number;
  resumeMs: number | null | undefined;
  autoplay: boolean;
  // Shows a position (seconds) that the logic moved the element to.
  publish: (seconds: number) => void;
  // Shows "player.failed".
  fail: () => void;
}

// True while the viewer is open on this media.
export function isCurrentMedia(mediaId: number): boolean {
  const state = viewStore.getState();
  return state.viewerOpen && state.selectedMediaId === mediaId;
}

export class StartPositionLogic {
  private disposed = false;
  private failed = false;
  private running = false;
  private again = false;
  private resumeDone = false;
  private autoplayPending: boolean;
  private requestSeq = 0;

  constructor(private readonly options: StartPositionOptions) {
    const pending = viewStore.getState().pendingSeek;
    // Opening at a requested position starts playing through that request.
    this.autoplayPending = options.autoplay && !(pending && pending.mediaId === options.mediaId);
  }

  dispose(): void {
    this.disposed = true;
  }

  // After an unplayable source: later runs only drop requests for it.
  markFailed(): void {
    this.failed = true;
  }

  run(): void {
    if (this.running) {
      this.again = true;
      return;
    }
    this.running = true;
    void (async () => {
      try {
        do {
          this.again = false;
          await this.runOnce();
        } while (this.again && !this.disposed);
      } finally {
        this.running = false;
      }
    })();
  }

  private dropOwnRequest(): void {
    const pending = viewStore.getState().pendingSeek;
    if (pending && pending.mediaId === this.options.mediaId) viewStore.getState().consumePendingSeek(pending);
  }

  private current(): boolean {
    return isCurrentMedia(this.options.mediaId);
  }

  private async runOnce(): Promise<void> {
    if (this.disposed) return;
    if (this.failed) {
      this.dropOwnRequest();
      return;
    }
    const { element, mediaId } = this.options;
    if (element.readyState < 1 || !Number.isFinite(element.duration) || !this.current()) return;

    const pending = viewStore.getState().pendingSeek;
    if (pending && pending.mediaId !== mediaId) return;
    if (pending) {
      // A source started at a requested position never jumps to its
      // stored resume point afterwards.
      this.resumeDone = true;
      await this.applyRequest(pending);
    } else if (!this.resumeDone) {
      this.resumeDone = true;
      this.applyResume();
    }
    if (this.autoplayPending && !this.disposed && !this.failed && this.current()) {
      this.autoplayPending = false;
      try {
        await element.play();
      } catch {
        // the user can still press play
      }
    }
  }

  private async applyRequest(request: PendingSeek): Promise<void> {
    const { element } = this.options;
    const seconds = request.ms / 1000;
    const refuse = () => {
      viewStore.getState().consumePendingSeek(request);
      this.failed = true;
      this.options.fail();
    };
    if (!Number.isFinite(seconds)) return refuse();
    const target = Math.min(element.duration, Math.max(0, seconds));
    try {
      element.currentTime = target;
    } catch {
      return refuse();
    }
    this.options.publish(target);
    // Only the very request the store still holds is applied; a second run
    // never applies it again.
    if (!viewStore.getState().consumePendingSeek(request)) return;
    const seq = ++this.requestSeq;
    if (this.disposed || this.failed || !this.current() || viewStore.getState().pendingSeek !== null) return;
    try {
      await element.play();
    } catch {
      if (this.current() && seq === this.requestSeq) this.options.fail();
    }
  }

  private applyResume(): void {
    const { element, resumeMs } = this.options;
    if (typeof resumeMs !== 'number' || !Number.isFinite(resumeMs) || resumeMs < 0) return;
    const seconds = resumeMs / 1000;
    if (element.duration - seconds <= FINISHED_WITHIN_S) return;
    try {
      element.currentTime = seconds;
    } catch {
      return;
    }
    this.options.publish(seconds);
  }
}
