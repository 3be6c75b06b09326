// One file of the files grid or the duplicates view: thumbnail, storyboard
// on hover for videos, badges, title and its menu.
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { memo, type MouseEvent } from 'react';
import { useI18n, type MessageLookup } from '../i18n';
import { coreApi } from '../ipc/api';
import { useMediaAsset } from '../media/useMediaAsset';
import { contextMenuState, type MenuItem } from '../menu';
import { queryFamilies } from '../queryKeys';
import { viewStore } from '../stores';
import { formatClock, repairText, semanticTagName } from '../text';
import { CardMoreButton } from './gridRows';
import type { MediaItem } from './records';
import { useSpriteHover } from './spriteHover';
import { Icon, type IconName } from '../icons';

export interface MediaCardProps {
  media: MediaItem;
  // The item's list position; -1 in the duplicates view.
  index: number;
  // The first file of a duplicate group.
  first?: boolean;
}

const KIND_ICONS: Record<string, IconName> = { audio: 'headphones', video: 'play', image: 'image' };
const MAX_TAG_CHIPS = 3;

// The resume bar's width in percent, kept between 1 and 100.
export function resumePercent(resumeMs: number | null, durationMs: number | null): number | null {
  if (!resumeMs || !durationMs || durationMs <= 0) return null;
  return Math.min(100, Math.max(1, (resumeMs / durationMs) * 100));
}

function open(media: MediaItem, index: number): void {
  viewStore.getState().openViewer(media.id, index >= 0 ? index : null);
}

export function mediaMenu(client: QueryClient, t: MessageLookup, media: MediaItem, index: number): MenuItem[] {
  const items: MenuItem[] = [
    { id: 'open', label: t('menu.open'), onSelect: () => open(media, index) },
    {
      id: 'favorite',
      label: t(media.favorite ? 'menu.unfavorite' : 'menu.favorite'),
      onSelect: () =>
        void coreApi.favorite(media.id, !media.favorite).then(
          () =>
            Promise.all(
              [queryFamilies.media, queryFamilies.detail, queryFamilies.works].map((queryKey) =>
                client.invalidateQueries({ queryKey }),
              ),
            ),
          () => {},
        ),
    },
  ];
  const workId = media.work_id;
  if (workId !== null) {
    items.push({ id: 'info', label: t('menu.info'), onSelect: () => viewStore.getState().openWorkInfo(workId) });
  }
  return items;
}

export const MediaCard = memo(function MediaCard({ media, index, first = false }: MediaCardProps) {
  const { t } = useI18n();
  const client = useQueryClient();
  const thumb = useMediaAsset(media.id, true);
  const playable = media.kind === 'audio' || media.kind === 'video';
  const sprite = useSpriteHover(media.id, media.kind === 'video' && media.has_sprite);
  const title = repairText(media.title);
  const resume = playable ? resumePercent(media.resume_ms, media.duration_ms) : null;

  const menu = () => mediaMenu(client, t, media, index);
  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    contextMenuState.getState().open(event.clientX, event.clientY, menu());
  };

  let duplicate: { text: string; hint: string; kind: string } | null = null;
  if (first) duplicate = { text: t('dup.first'), hint: t('dup.firstHint'), kind: 'first' };
  else if (media.duplicate === 'near') duplicate = { text: t('card.near'), hint: t('card.nearHint'), kind: 'near' };
  else if (media.duplicate === 'exact') duplicate = { text: t('card.exact'), hint: t('card.exactHint'), kind: 'exact' };

  return (
    <div className="media-card" data-media-id={media.id} onContextMenu={onContextMenu} {...sprite.handlers}>
      <button
        type="button"
        className="card-open"
        aria-label={t('card.open', { title })}
        onClick={() => open(media, index)}
      >
        <span className="card-picture">
          {thumb.asset ? (
            <img src={thumb.asset.url} alt="" loading="lazy" draggable={false} />
          ) : (
            <span className="card-kind-icon" aria-hidden="true">
              <Icon name={KIND_ICONS[media.kind] ?? 'image'} />
            </span>
          )}
          {sprite.layer ? (
            <span className="card-storyboard" style={sprite.layer} data-frame={sprite.frame ?? undefined} />
          ) : null}
          <span className="card-badges">
            {playable ? (
              <span className="card-badge is-kind">
                {media.duration_ms !== null && media.duration_ms > 0
                  ? formatClock(media.duration_ms / 1000)
                  : t(media.kind === 'audio' ? 'nav.audio' : 'nav.videos')}
              </span>
            ) : null}
            {media.favorite ? (
              <span className="card-badge is-favorite" aria-hidden="true">
                <Icon name="star" />
              </span>
            ) : null}
            {playable && media.play_count === 0 ? (
              <span
                className="card-badge is-new"
                title={t(media.kind === 'audio' ? 'card.unheardHint' : 'card.unseenHint')}
              >
                {t(media.kind === 'audio' ? 'card.unheard' : 'card.unseen')}
              </span>
            ) : null}
            {duplicate ? (
              <span className={`card-badge is-dup is-${duplicate.kind}`} title={duplicate.hint}>
                {duplicate.text}
              </span>
            ) : null}
          </span>
          {resume !== null ? (
            <span className="card-resume">
              <span style={{ width: `${resume}%` }} />
            </span>
          ) : null}
        </span>
        <span className="card-title" title={media.title}>
          {title}
        </span>
      </button>
      {media.tags.length > 0 ? (
        <span className="card-tags">
          {media.tags.slice(0, MAX_TAG_CHIPS).map((tag) => (
            <span key={tag.id} className="card-tag">
              {semanticTagName(tag, t)}
            </span>
          ))}
        </span>
      ) : null}
      <CardMoreButton open={(button) => contextMenuState.getState().openAt(button, menu())} />
    </div>
  );
});
