// The ordering of store calls. Every call that changes the store service's
// queue or settings runs on one serial chain: each starts after the one
// before has settled, whatever its outcome. The generation counter, raised
// by resume, pause, stop and consent withdrawal, marks answers that arrive
// after such a step as stale; the last intent says whether works such a
// stale answer queued must be cancelled.

export type StoreIntent = 'resume' | 'pause' | 'stop' | null;

export const storeSession = {
  generation: 0,
  intent: null as StoreIntent,
};

let tail: Promise<unknown> = Promise.resolve();

export function chained<T>(call: () => Promise<T>): Promise<T> {
  const result = tail.then(call);
  tail = result.then(
    () => undefined,
    () => undefined,
  );
  return result;
}

// A new step that outdates every answer still on its way.
export function advance(intent: StoreIntent): number {
  storeSession.generation += 1;
  storeSession.intent = intent;
  return storeSession.generation;
}

// For tests: a fresh session with an empty chain.
export function resetStoreSession(): void {
  storeSession.generation = 0;
  storeSession.intent = null;
  tail = Promise.resolve();
}
