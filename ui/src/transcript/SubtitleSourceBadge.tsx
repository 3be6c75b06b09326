// Where the shown subtitles come from: a subtitle file or the AI. A source
// not known (yet) shows nothing rather than a guess: lines read from a
// subtitle file must never be called AI subtitles.
import { useI18n } from '../i18n';

export function SubtitleSourceBadge({ source }: { source: string | null | undefined }) {
  const { t } = useI18n();
  if (source !== 'file' && source !== 'ai') return null;
  return <span className="subtitle-source-badge">{t(source === 'file' ? 'captions.badgeFile' : 'captions.badgeAi')}</span>;
}
