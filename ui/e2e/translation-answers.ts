// A translation status with the pack installed and translation on, for
// fixture pages that show the translation panels.
const PACK = { state: 'installed', done_bytes: 10, total_bytes: 10, error: null };

export const INSTALLED_TRANSLATION = {
  enabled: true,
  targets: ['ko'],
  languages: [{ code: 'ko', label: 'Korean' }],
  runtime_ready: true,
  pack: PACK,
  asr: { enabled: false, active: false, unusable: false, pack: PACK },
  queued: 0,
  running: 0,
  lines: 0,
  error: null,
};
