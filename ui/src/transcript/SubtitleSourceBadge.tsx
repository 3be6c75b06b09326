// Where the shown subtitles come from: a subtitle file or the AI.
import { useI18n } from '../i18n';

export function SubtitleSourceBadge({ source }: { source: string | null | undefined }) {
  const { t } = useI18n();
  return <span className="subtitle-source-badge">{t(source === 'file' ? 'captions.badgeFile' : 'captions.badgeAi')}</span>;
}
