// Translation statuses and external endpoint configurations for the tests.
import type { ExternalTranslationConfig } from './ExternalTranslationPanel';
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
    asr: { enabled: asr !== null, default_enabled: false, active: false, unusable: false, pack: asr ?? pack('missing', 0, 1000) },
    queued: 0,
    running: 0,
    lines: 0,
    error: null,
    ...extra,
  };
}

export const ENDPOINT_PRESETS = [
  { id: 'openai', label: 'OpenAI', default_endpoint: 'https://api.example.test/v1', default_model: 'small-1', local: false, anthropic: false },
  { id: 'local', label: 'On this computer', default_endpoint: 'http://127.0.0.1:8080/v1', default_model: 'local-1', local: true, anthropic: false },
];

// Nothing stored yet.
export function endpointConfig(extra: Partial<ExternalTranslationConfig> = {}): ExternalTranslationConfig {
  return {
    presets: ENDPOINT_PRESETS,
    provider: 'openai',
    endpoint_url: '',
    model: '',
    has_key: false,
    has_endpoint: false,
    enabled: false,
    notice_active: false,
    offline: true,
    local: false,
    preset_instruction: 'Translate faithfully.',
    ...extra,
  };
}
