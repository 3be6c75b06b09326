// A media element stand-in for the player tests: time moves only when the
// test says so, and every change sends the events a real element sends.
export class FakeMediaElement extends EventTarget {
  src = '';
  duration = NaN;
  paused = true;
  ended = false;
  readyState = 0;
  playbackRate = 1;
  volume = 1;
  refusePlay = false;
  refuseSeek = false;
  plays = 0;
  private time = 0;

  get currentTime(): number {
    return this.time;
  }
  set currentTime(value: number) {
    if (this.refuseSeek) throw new Error('refused');
    this.time = value;
  }

  private fire(name: string) {
    this.dispatchEvent(new Event(name));
  }

  play(): Promise<void> {
    this.plays += 1;
    if (this.refusePlay) return Promise.reject(new Error('NotAllowedError'));
    if (this.paused) {
      this.paused = false;
      this.ended = false;
      this.fire('play');
      this.fire('playing');
    }
    return Promise.resolve();
  }

  pause(): void {
    if (this.paused) return;
    this.paused = true;
    this.fire('pause');
  }

  load(): void {
    this.readyState = 0;
    this.duration = NaN;
    this.time = 0;
  }

  removeAttribute(name: string): void {
    if (name === 'src') this.src = '';
  }

  // The source's metadata arrived.
  loaded(durationS: number): void {
    this.duration = durationS;
    this.readyState = 1;
    this.fire('loadedmetadata');
  }

  // Plays on for `seconds` of wall time (at the playback speed).
  advance(seconds: number): void {
    if (this.paused) return;
    this.time = Math.min(this.duration, this.time + seconds * this.playbackRate);
    this.fire('timeupdate');
    if (this.time >= this.duration) {
      this.paused = true;
      this.ended = true;
      this.fire('pause');
      this.fire('ended');
    }
  }

  failSource(): void {
    this.fire('error');
  }

  asElement(): HTMLMediaElement {
    return this as unknown as HTMLMediaElement;
  }
}
