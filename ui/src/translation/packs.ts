// The translation status as the backend reports it, and what the views say
// about the packs: one combined state over the translation pack and, when
// high-quality speech recognition is on, its pack too.
import type { MessageKey, MessageParams, Translator } from '../i18n';
import type { PackStatus } from '../ipc/events';
import { formatBytes } from '../text';
import type { TranslationLanguage, AsrStatus, TranslationStatus } from '../ipc/commands.generated';
export type { TranslationLanguage, AsrStatus, TranslationStatus };

export type { PackStatus };
export type PackState = PackStatus['state'];

export interface CombinedPack {
  packs: PackStatus[];
  state: PackState;
  total_bytes: number;
  done_bytes: number;
  percent: number;
  resumable: boolean;
  error: string | null;
  name: string;
  license: string;
  revision: string | null;
}

const BUSY: ReadonlySet<string> = new Set(['downloading', 'installing', 'verifying']);

export const isBusyState = (state: string | undefined): boolean => state !== undefined && BUSY.has(state);

const bytes = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

// The packs that count: the speech pack first when it is switched on.
export function statusPacks(status: TranslationStatus): PackStatus[] {
  return status.asr?.enabled ? [status.asr.pack, status.pack] : [status.pack];
}

export function combinedPack(status: TranslationStatus): CombinedPack {
  const packs = statusPacks(status);
  const installed = (pack: PackStatus) => pack.state === 'installed';
  const firstBusy = packs.findIndex((pack) => isBusyState(pack.state));
  const anyMissing = packs.some((pack) => !installed(pack));
  // While a pack is busy, an installed pack after it is no longer part of
  // the work left; one before it is (its bytes are done).
  const considered =
    firstBusy >= 0
      ? packs.filter((pack, index) => !installed(pack) || index < firstBusy)
      : anyMissing
        ? packs.filter((pack) => !installed(pack))
        : packs;

  const busy = considered.find((pack) => isBusyState(pack.state));
  let state: PackState;
  if (busy) state = busy.state;
  else if (anyMissing && considered.some((pack) => pack.state === 'failed')) state = 'failed';
  else if (anyMissing) state = 'missing';
  else state = 'installed';

  let total = 0;
  let done = 0;
  for (const pack of considered) {
    total += bytes(pack.total_bytes);
    done += installed(pack) ? bytes(pack.total_bytes) : bytes(pack.done_bytes);
  }
  const percent = total > 0 ? Math.min(100, Math.floor((done * 100) / total)) : 0;
  const failed = considered.find((pack) => pack.state === 'failed');
  const licenses = [...new Set(packs.map((pack) => pack.license).filter((text): text is string => !!text))];
  return {
    packs: considered,
    state,
    total_bytes: total,
    done_bytes: done,
    percent,
    resumable: firstBusy < 0 && anyMissing && done > 0,
    error: failed?.error ?? null,
    name: packs
      .map((pack) => pack.name)
      .filter((name): name is string => !!name)
      .join(' + '),
    license: licenses.join(', '),
    revision: status.pack?.revision ?? null,
  };
}

// A pack text: a catalogue message, or a plain size that needs no words.
// `names`: the packs the message is about, given to it as {name}.
export type PackText = { key: MessageKey; params?: MessageParams; names?: PackNameKey[] } | { plain: string };

const message = (key: MessageKey, params?: MessageParams): PackText => ({ key, params });

export type PackNameKey = 'pack.nameSpeech' | 'pack.nameTranslation';

// The names of the packs a combined state counts, in its order: each pack
// has one name wherever it is shown, and the size beside it is theirs.
export function packNames(status: TranslationStatus, packs: readonly PackStatus[]): PackNameKey[] {
  return packs.map((pack) => (status.asr?.pack === pack ? 'pack.nameSpeech' : 'pack.nameTranslation'));
}

// The packs' names as one text: "speech-recognition pack + translation pack".
export function packNamesText(
  translator: Pick<Translator, 't'>,
  status: TranslationStatus,
  packs: readonly PackStatus[],
): string {
  return joinNames(translator, packNames(status, packs));
}

function joinNames(translator: Pick<Translator, 't'>, names: readonly PackNameKey[]): string {
  return names.map((key) => translator.t(key)).join(' + ');
}

export function showPackText(translator: Pick<Translator, 't'>, text: PackText): string {
  if ('plain' in text) return text.plain;
  if (!text.names) return translator.t(text.key, text.params);
  return translator.t(text.key, { ...text.params, name: joinNames(translator, text.names) });
}

// The progress line of the pack card and the settings panel.
export function packProgressText(status: TranslationStatus): PackText {
  const pack = combinedPack(status);
  const size = { done: formatBytes(pack.done_bytes), total: formatBytes(pack.total_bytes) };
  switch (pack.state) {
    case 'downloading':
      return message('pack.downloading', { percent: pack.percent, ...size });
    case 'installing':
      return message('pack.installing', { percent: pack.percent });
    case 'verifying':
      return message('pack.verifying');
    case 'installed': {
      const waiting = bytes(status.queued) + bytes(status.running);
      return waiting > 0
        ? message('pack.installedWaiting', { lines: bytes(status.lines), waiting })
        : message('pack.installed', { lines: bytes(status.lines) });
    }
    default:
      return pack.resumable ? message('pack.partial', size) : { plain: formatBytes(pack.total_bytes) };
  }
}

// The one-line status of the pack row and the settings panel; `justDone`
// says a download finished while the interface ran.
export function packStatusText(status: TranslationStatus, justDone: boolean): PackText {
  const pack = combinedPack(status);
  const size = formatBytes(pack.total_bytes);
  const names = packNames(status, pack.packs);
  const named = (key: MessageKey, params?: MessageParams): PackText => ({ key, params, names });
  if (pack.state === 'downloading') return named('status.packBusy', { percent: pack.percent });
  if (pack.state === 'installing') return message('pack.installing');
  if (pack.state === 'verifying') return message('pack.verifying');
  if (status.runtime_ready === false) return message('translation.noRuntime');
  if (pack.state === 'installed') {
    if (justDone) return named('status.packDone', { size });
    return status.enabled ? named('status.packInstalled', { size }) : named('status.packOff');
  }
  if (pack.state === 'failed') return named('status.packFailed');
  if (pack.resumable)
    return named('status.packPartial', { done: formatBytes(pack.done_bytes), total: formatBytes(pack.total_bytes) });
  return named('status.packMissing', { size });
}

export type PackTone = 'busy' | 'ok' | 'warn';

export function packTone(status: TranslationStatus, justDone: boolean): PackTone {
  const pack = combinedPack(status);
  if (isBusyState(pack.state)) return 'busy';
  if (pack.state === 'installed' && status.runtime_ready && (justDone || status.enabled)) return 'ok';
  return 'warn';
}
