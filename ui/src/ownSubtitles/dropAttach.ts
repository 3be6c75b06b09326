// Attaches subtitle files dropped onto the window, one after another, and
// answers the texts to show (one per file), or null when the drop held no
// subtitle file (then the drop is the library's business).
import { organizerApi } from '../ipc/api';
import type { MessageLookup } from '../i18n';
import { pathBaseName } from '../text';
import { attachErrorText, doneText, FALLBACK_LANGUAGE, isAttachResult, isSubtitlePath } from './results';

export const MAX_DROPPED_PATHS = 32;

export async function attachDroppedSubtitles(
  paths: readonly unknown[],
  targets: readonly string[],
  t: MessageLookup,
): Promise<string[] | null> {
  const subtitles = paths.filter(isSubtitlePath);
  if (subtitles.length === 0) return null;
  // A drop this large is refused whole rather than half attached.
  if (paths.length > MAX_DROPPED_PATHS) return [t('own.err.other')];
  const languages = targets.length > 0 ? [...targets] : [FALLBACK_LANGUAGE];
  const texts: string[] = [];
  for (const path of subtitles) {
    try {
      const result = await organizerApi.attachSubtitle(null, path, languages);
      texts.push(isAttachResult(result) ? doneText(t, result) : `${pathBaseName(path)} \u2014 ${t('own.err.other')}`);
    } catch (error) {
      texts.push(`${pathBaseName(path)} \u2014 ${attachErrorText(t, error)}`);
    }
  }
  return texts;
}
