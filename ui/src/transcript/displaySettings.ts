// The caption settings every player shares: which lines show
// (`transcript.view`) and whether captions show at all (`subtitle.cc`).
// A change reaches every component that shows the setting.
import { useCallback, useSyncExternalStore } from 'react';
import { storedSubtitleCc, storedTranscriptView, type TranscriptView } from '../storage/keys';

const listeners = new Set<() => void>();
let version = 0;

function changed(): void {
  version += 1;
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function useStored<T>(read: () => T): T {
  // Reads are cheap and validated; the version makes React re-read after a
  // change made through these setters.
  useSyncExternalStore(subscribe, () => version);
  return read();
}

export function setTranscriptView(view: TranscriptView): void {
  storedTranscriptView.write(view);
  changed();
}

export function setCaptionsOn(on: boolean): void {
  storedSubtitleCc.write(on);
  changed();
}

export function useTranscriptView(): [TranscriptView, (view: TranscriptView) => void] {
  return [useStored(storedTranscriptView.read), setTranscriptView];
}

export function useCaptionsOn(): [boolean, () => void] {
  const on = useStored(storedSubtitleCc.read);
  const flip = useCallback(() => setCaptionsOn(!storedSubtitleCc.read()), []);
  return [on, flip];
}
