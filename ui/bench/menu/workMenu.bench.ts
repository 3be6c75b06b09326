// The work menu's opening as the interface sees it: from the request to
// the built menu, with the application's query defaults and a bridge that
// answers every call on the next task (the backend answers both reads in
// well under a millisecond: bench_work_menu). Two backends: one whose
// shelf and people commands are not built (they answer "NOT_AVAILABLE"),
// and one answering 60 shelves and a work's people. Prints the p50 and p95
// of each after its run; asserts nothing about speed.
//
//   cd ui && npm run bench -- bench/menu
import { afterAll, bench, describe } from 'vitest';
import { readWork } from '../../src/library/records';
import { workMenu } from '../../src/library/workMenu';
import { createQueryClient } from '../../src/queryDefaults';

const WORK = readWork({ id: 7, title: 'Night walk', rj_code: 'RJ01000007', cover_id: 70, track_count: 3, ai_status: 'NONE' });
const SHELVES = Array.from({ length: 60 }, (_, i) => ({ id: i + 1, path: `Shelf ${Math.floor(i / 6) + 1} / Part ${i + 1}` }));
const PEOPLE = {
  circle: { id: 40, name: 'Circle A', works: 0 },
  voice_actors: [
    { id: 41, name: 'Voice B', works: 0 },
    { id: 42, name: 'Voice C', works: 0 },
  ],
};

type Answer = (command: string) => unknown;

const unbuilt: Answer = () => {
  throw 'NOT_AVAILABLE';
};
const answering: Answer = (command) => (command === 'shelf_all' ? SHELVES : PEOPLE);

function installBridge(answer: Answer): void {
  window.__CORVALE_SHELL__ = {
    invoke: (command) =>
      new Promise((resolve, reject) =>
        setTimeout(() => {
          try {
            resolve(answer(command));
          } catch (error) {
            reject(error);
          }
        }, 0),
      ),
    listen: () => () => {},
  };
}

const samples = new Map<string, number[]>();

function opening(name: string, answer: Answer) {
  const times: number[] = [];
  samples.set(name, times);
  return async () => {
    installBridge(answer);
    const client = createQueryClient();
    const start = performance.now();
    await workMenu(client, WORK, null, 'en');
    times.push(performance.now() - start);
    client.clear();
  };
}

function quantile(sorted: number[], q: number): number {
  return sorted[Math.round(q * (sorted.length - 1))];
}

afterAll(() => {
  for (const [name, times] of samples) {
    const sorted = [...times].sort((a, b) => a - b);
    if (sorted.length === 0) continue;
    console.log(
      `work menu opening, ${name}: ${sorted.length} openings, p50 ${quantile(sorted, 0.5).toFixed(1)} ms, p95 ${quantile(sorted, 0.95).toFixed(1)} ms`,
    );
  }
  delete window.__CORVALE_SHELL__;
});

describe('work menu opening', () => {
  bench('commands not built', opening('commands not built', unbuilt), { time: 2000, iterations: 10, warmupIterations: 0 });
  bench('commands answering', opening('commands answering', answering), { time: 2000, iterations: 10, warmupIterations: 0 });
});
