// Translation statuses for the tests.
import type { PackStatus, TranslationStatus } from './packs';

export const MB = 1_000_000;

export function pack(state: PackStatus['state'], done: number, total: number, extra: Partial<PackStatus> = {}): PackStatus {
  return { state, done_bytes: done * MB, total_bytes: total * MB, error: null, ...extra };
}

export function translationStatus(
  translation: PackStatus,
  asr: PackStatus | null = null,
  extra: Partial<TranslationStatus> = {},
): TranslationStatus {
  return {
    enabled: true,
    targets: ['ko'],
    languages: [
      { code: 'ko', label: 'Korean' },
      { code: 'en', label: 'English' },
    ],
    runtime_ready: true,
    pack: translation,
    asr: { enabled: asr !== null, active: false, unusable: false, pack: asr ?? pack('missing', 0, 1000) },
    queued: 0,
    running: 0,
    lines: 0,
    error: null,
    ...extra,
  };
}
