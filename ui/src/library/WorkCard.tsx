// One work of the works grid: cover, store code and subtitle badges, pick
// mark, titles and credits, its menu, the drag onto a shelf and the
// one-shot "Make subtitles" button.
import { useQueryClient } from '@tanstack/react-query';
import { memo, useRef, useState, type MouseEvent } from 'react';
import { useI18n } from '../i18n';
import { coreApi } from '../ipc/api';
import { contextMenuState, type MenuItem } from '../menu';
import { queryFamilies } from '../queryKeys';
import { startWorkDrag } from '../shelves';
import { useWaitsForSpeechPack } from '../subtitles';
import { pickStore } from '../stores';
import { repairText, showsOriginalTitle } from '../text';
import { CardMoreButton } from './gridRows';
import { useCardPicture } from './pictureGate';
import type { Work } from './records';
import { openWorkMenu } from './workMenu';
import { Icon } from '../icons';

// How a click on the card was made.
export interface PickGesture {
  shift: boolean;
  toggle: boolean;
}

export interface WorkCardProps {
  work: Work;
  // The work's 1-based position in the pick list.
  picked?: number | null;
  selecting?: boolean;
  onPick: (work: Work, gesture: PickGesture) => void;
  shelf?: number | null;
}

const REFRESHED_AFTER_MAKE = [
  queryFamilies.works,
  queryFamilies.subtitleSummary,
  queryFamilies.trackSubs,
  queryFamilies.transcriptProgress,
];

export const WorkCard = memo(function WorkCard({ work, picked = null, selecting = false, onPick, shelf = null }: WorkCardProps) {
  const { t, locale } = useI18n();
  const waitsForPack = useWaitsForSpeechPack();
  const client = useQueryClient();
  // The grid hands a card on to another work as rows leave and enter: the
  // picture and a request under way belong to the work, not to the card.
  const cover = useCardPicture(work.cover_id, work.id);
  const making = useRef(new Set<number>());
  const [makingShown, setMakingShown] = useState<ReadonlySet<number>>(() => new Set());
  const title = repairText(work.title);
  const original = work.original_title && showsOriginalTitle(work.original_title, work.title) ? work.original_title : null;

  const openMenu = (place: (items: MenuItem[]) => void) => {
    void openWorkMenu(client, work, shelf, locale, place);
  };
  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    const { clientX, clientY } = event;
    openMenu((items) => contextMenuState.getState().open(clientX, clientY, items));
  };

  const makeSubtitles = async () => {
    const id = work.id;
    if (making.current.has(id)) return;
    making.current.add(id);
    setMakingShown(new Set(making.current));
    try {
      await coreApi.prepareSubtitles({ work_id: id });
      await Promise.all(REFRESHED_AFTER_MAKE.map((queryKey) => client.invalidateQueries({ queryKey })));
    } catch {
      // the next refresh shows the true state
    } finally {
      making.current.delete(id);
      setMakingShown(new Set(making.current));
    }
  };

  const pickMark =
    picked !== null ? (
      <>
        <Icon name="check" />
        {picked}
      </>
    ) : (
      <Icon name="circle" />
    );
  let subtitleBadge: JSX.Element | null = null;
  if (work.track_count > 0) {
    if (work.ai_status === 'DONE') subtitleBadge = <span className="card-badge is-ai-done">{t('ai.done')}</span>;
    else if (work.ai_status === 'PROCESSING')
      subtitleBadge = (
        <span className={waitsForPack ? 'card-badge is-ai-waiting' : 'card-badge is-ai-busy'}>
          {t(waitsForPack ? 'subtitles.badgeWaitPack' : 'subtitles.badgePreparing')} {work.subtitle_ready}/
          {work.track_count}
        </span>
      );
    else
      subtitleBadge = (
        <span className="card-badge is-ai-none" title={t('ai.none')} aria-label={t('ai.none')}>
          <Icon name="noCaptions" />
        </span>
      );
  }

  return (
    <div
      className={`work-card${picked !== null ? ' is-picked' : ''}`}
      data-work-id={work.id}
      onContextMenu={onContextMenu}
      onPointerDown={(event) => startWorkDrag(client, event, work.id, title)}
    >
      <button
        type="button"
        className="card-open"
        aria-label={selecting ? t('select.pick', { title }) : t('work.open', { title })}
        aria-pressed={selecting ? picked !== null : undefined}
        onClick={(event) => onPick(work, { shift: event.shiftKey, toggle: event.ctrlKey || event.metaKey })}
      >
        <span className="card-picture">
          {cover.asset ? (
            <img src={cover.asset.url} alt="" loading="lazy" draggable={false} />
          ) : (
            <span className="card-kind-icon" aria-hidden="true">
              {cover.asked ? <Icon name="image" /> : null}
            </span>
          )}
          <span className="card-badges">
            {work.rj_code ? <span className="card-badge is-code">{work.rj_code}</span> : null}
            {subtitleBadge}
          </span>
          {picked !== null || selecting ? (
            <span className={`card-pick-mark${picked !== null ? ' is-on' : ''}`} aria-hidden="true">
              {picked !== null ? (
                <>
                  <Icon name="check" /> {picked}
                </>
              ) : null}
            </span>
          ) : null}
        </span>
        <span className="card-title" title={work.title}>
          {title}
        </span>
        {original ? (
          <span className="card-original" lang="ja">
            {original}
          </span>
        ) : null}
        <span className="card-credits">
          {work.circle ? <span className="card-circle">{work.circle}</span> : null}
          {work.voice_actors ? (
            <span className="card-cv" title={work.voice_actors}>
              CV {work.voice_actors}
            </span>
          ) : null}
          <span className="card-tracks">{t('work.tracks', { count: work.track_count })}</span>
        </span>
      </button>
      <button
        type="button"
        className="card-pick"
        aria-pressed={picked !== null}
        aria-label={t('select.pick', { title })}
        onClick={() => pickStore.getState().toggle(work.id)}
      >
        {pickMark}
      </button>
      {work.track_count > 0 && work.ai_status === 'NONE' ? (
        <button type="button" className="card-make" disabled={makingShown.has(work.id)} onClick={() => void makeSubtitles()}>
          {t('ai.start')}
        </button>
      ) : null}
      <CardMoreButton open={(button) => openMenu((items) => contextMenuState.getState().openAt(button, items))} />
    </div>
  );
});
