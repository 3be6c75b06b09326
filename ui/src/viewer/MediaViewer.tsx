// The full-window dialog in which one library item is shown and played: a
// single file, or a work as an album with its track list, cover and
// player. It moves between items, offers three view modes with
// auto-hiding controls, frames the cover and shows tags and favourite.
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { errorText, useI18n, type MessageValue } from '../i18n';
import { coreApi, organizerApi } from '../ipc/api';
import { LanPanel } from '../lan';
import type { ListFilter, OpenPosition } from '../library';
import type { MediaElementHolder } from '../playback';
import { AudioPlayer, ImageView, VideoPlayer } from '../players';
import { spansDiscs } from '../players/TrackPopover';
import { useWindowFullscreen } from '../players/useWindowFullscreen';
import { queryFamilies, queryKeys } from '../queryKeys';
import { storedViewerAutohide, storedViewerMode, type ViewerMode } from '../storage/keys';
import { useViewStore, viewStore } from '../stores';
import { useSubtitleQueue, WorkSubtitleState } from '../subtitles';
import { TagDecisionChip } from '../tags';
import { repairText } from '../text';
import { setCaptionsOn, useCaptionsOn } from '../transcript';
import { CoverView } from './CoverView';
import { readDetail, readPeople, type ViewerDetail } from './detail';
import { viewerKeyAction } from './keys';
import { TrackSubtitleChip } from './TrackSubtitleChip';
import { dedupeTracks, firstTrack, readTracks, trackHasLines, type ViewerTrack } from './tracks';
import { useControlsAutoHide } from './useControlsAutoHide';
import { WorkInfoButton } from './WorkInfoButton';
import './viewer.css';

export const MODE_NOTE_MS = 1600;
export const TRACK_SUBS_POLL_MS = 4000;

export interface MediaViewerProps {
  filter: ListFilter;
  navigate: OpenPosition | null;
  total: number;
}

export function MediaViewer(props: MediaViewerProps) {
  const open = useViewStore((state) => state.viewerOpen);
  return open ? <ViewerDialog {...props} /> : null;
}

const MODE_LABEL = { standard: 'viewer.modeStandard', theater: 'viewer.modeTheater', sleep: 'viewer.modeSleep' } as const;

// The grid card of the last shown item gets the focus back on closing.
function focusCard(mediaId: number | null) {
  if (mediaId === null) return;
  document.querySelector<HTMLElement>(`[data-gallery] [data-media-id="${mediaId}"]`)?.focus();
}

function ViewerDialog({ filter, navigate, total }: MediaViewerProps) {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const mediaId = useViewStore((s) => s.selectedMediaId);
  const index = useViewStore((s) => s.selectedIndex);
  const workId = useViewStore((s) => s.selectedWorkId);
  const workTitle = useViewStore((s) => s.selectedWorkTitle);
  const coverId = useViewStore((s) => s.selectedWorkCoverId);
  const holder = useRef<MediaElementHolder>({ current: null }).current;
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const lastShown = useRef<number | null>(null);
  const moving = useRef(false);
  const [storedMode, setStoredMode] = useState<ViewerMode>(() => storedViewerMode.read());
  const [autohide, setAutohide] = useState(() => storedViewerAutohide.read());
  const [viewError, setViewError] = useState<MessageValue>(null);
  const [viewOpen, setViewOpen] = useState(false);
  const [modeNote, setModeNote] = useState<ViewerMode | null>(null);
  const [captions] = useCaptionsOn();
  const fullscreen = useWindowFullscreen();
  const mode: ViewerMode = workId !== null ? storedMode : 'standard';

  const detail = useQuery({
    queryKey: queryKeys.detail(mediaId ?? 0),
    queryFn: async () => readDetail(await coreApi.getMedia(mediaId!)),
    enabled: mediaId !== null,
    placeholderData: keepPreviousData,
    gcTime: 0,
    staleTime: 0,
  });
  const tracksQuery = useQuery({
    queryKey: queryKeys.workTracks(workId ?? 0),
    queryFn: async () => readTracks(await coreApi.tracks(workId!)),
    enabled: workId !== null,
  });
  const people = useQuery({
    queryKey: queryKeys.workPeople(workId ?? 0),
    queryFn: async () => readPeople(await organizerApi.workPeople(workId!)),
    enabled: workId !== null,
  });
  const trackSubs = useQuery({
    queryKey: queryKeys.trackSubs(workId ?? 0),
    queryFn: () => coreApi.trackSubtitleStates(workId!),
    enabled: workId !== null,
    refetchInterval: TRACK_SUBS_POLL_MS,
  });
  const queue = useSubtitleQueue(undefined, false, workId !== null);
  const rows: ViewerTrack[] = dedupeTracks(tracksQuery.data ?? []);
  const manyDiscs = spansDiscs(rows);
  const hasLines = trackHasLines(trackSubs.isSuccess, trackSubs.data, mediaId);

  // A work opened without a track: its first track, else its cover.
  useEffect(() => {
    if (workId === null || mediaId !== null) return;
    if (tracksQuery.isSuccess) {
      // Among the listed rows, so that the track opened is one the list shows.
      const first = firstTrack(rows);
      const pick = first?.id ?? coverId;
      if (pick !== null) viewStore.getState().selectWorkTrack(pick);
    } else if (tracksQuery.isError && coverId !== null) {
      viewStore.getState().selectWorkTrack(coverId);
    }
  }, [workId, mediaId, coverId, tracksQuery.isSuccess, tracksQuery.isError, tracksQuery.data]);

  useEffect(() => setViewError(null), [mediaId]);
  useEffect(() => {
    if (mediaId !== null) lastShown.current = mediaId;
  }, [mediaId]);

  // Focus on opening; on closing, back to the grid, and the shared media
  // element lets its asset go.
  useEffect(() => {
    bodyRef.current?.focus();
    return () => {
      const element = holder.current;
      if (element) {
        element.pause();
        element.removeAttribute('src');
        element.load();
      }
      focusCard(lastShown.current);
    };
  }, [holder]);

  useEffect(() => {
    if (mode === 'standard') return;
    setModeNote(mode);
    const timer = setTimeout(() => setModeNote(null), MODE_NOTE_MS);
    return () => clearTimeout(timer);
  }, [mode, workId]);

  const auto = useControlsAutoHide(mode !== 'standard' && autohide);

  const chooseMode = (next: ViewerMode) => {
    storedViewerMode.write(next);
    setStoredMode(next);
  };
  const pinControls = (pinned: boolean) => {
    storedViewerAutohide.write(!pinned);
    setAutohide(!pinned);
  };
  const close = () => viewStore.getState().closeViewer();

  const move = async (delta: -1 | 1) => {
    if (moving.current) return;
    moving.current = true;
    try {
      if (workId !== null) {
        const at = rows.findIndex((row) => row.id === mediaId);
        const next = at >= 0 ? rows[at + delta] : undefined;
        if (next) viewStore.getState().selectWorkTrack(next.id);
      } else if (index === null) {
        if (mediaId === null) return;
        const answer = await coreApi.adjacent(filter, mediaId, delta);
        const id = typeof answer?.id === 'number' ? answer.id : typeof answer === 'number' ? answer : null;
        if (id !== null) viewStore.getState().openViewer(id);
      } else {
        const target = index + delta;
        if (target >= 0 && target < total && navigate) await navigate(target);
      }
    } catch (failure) {
      setViewError(errorText(failure));
    } finally {
      moving.current = false;
    }
  };

  const toggleFavorite = async (item: ViewerDetail) => {
    try {
      await coreApi.favorite(item.media.id, !item.media.favorite);
      await Promise.all([
        client.invalidateQueries({ queryKey: queryKeys.detail(item.media.id) }),
        client.invalidateQueries({ queryKey: queryFamilies.media }),
      ]);
    } catch (failure) {
      setViewError(errorText(failure));
    }
  };

  const onKeyDownCapture = (event: KeyboardEvent<HTMLDivElement>) => {
    const action = viewerKeyAction(event.key, event.target instanceof Element ? event.target : null);
    if (action === null) return;
    event.preventDefault();
    event.stopPropagation();
    if (action === 'close') close();
    else if (action === 'previous') void move(-1);
    else if (action === 'next') void move(1);
    else if (action === 'captions') setCaptionsOn(!captions);
    else {
      const element = holder.current;
      if (element) {
        if (element.paused) void element.play().catch(() => {});
        else element.pause();
      }
    }
  };

  const item = detail.data ?? null;
  const media = item?.media ?? null;
  const title = repairText(workTitle || item?.work_title || media?.title || '') || t('viewer.fallbackTitle');
  const description =
    workId !== null
      ? t('work.tracks', { count: rows.length })
      : item?.file_name
        ? repairText(item.file_name)
        : t('viewer.loadingSelected');
  const isImage = media?.kind === 'image';
  const inWork = workId !== null;
  const voiceActors = people.data?.voice_actors ?? [];

  const player = (() => {
    if (!media || !item) return null;
    const trackRows = inWork
      ? rows.map((row) => ({
          id: row.id,
          title: row.title,
          track_number: row.track_number,
          disc_number: row.disc_number,
          variant: row.variant,
        }))
      : undefined;
    const select = inWork ? (id: number) => viewStore.getState().selectWorkTrack(id) : undefined;
    if (media.kind === 'video')
      return (
        <VideoPlayer
          mediaId={media.id}
          title={repairText(media.title)}
          media={media}
          holder={holder}
          tracks={trackRows}
          trackStates={trackSubs.data}
          onSelectTrack={select}
        />
      );
    if (media.kind === 'audio')
      return (
        <AudioPlayer
          media={{ ...media, cover_id: item.cover_id, work_title: item.work_title, product_code: item.product_code, track_number: item.track_number, subtitle_source: item.subtitle_source }}
          holder={holder}
          tracks={trackRows}
          trackStates={trackSubs.data}
          onSelectTrack={select}
          compact={inWork && mode !== 'standard'}
        />
      );
    if (!inWork) return <ImageView mediaId={media.id} title={repairText(media.title)} />;
    return null;
  })();

  let body: ReactNode;
  if (detail.isError && !item) body = <p role="alert">{msg(errorText(detail.error))}</p>;
  else if (inWork) {
    const layoutClass = [
      'album-layout',
      captions ? '' : 'cc-off',
      hasLines ? '' : 'no-lines',
      media?.kind === 'video' ? 'video-main' : '',
    ]
      .filter(Boolean)
      .join(' ');
    body = (
      <div className={layoutClass}>
        <CoverView
          workId={workId}
          coverId={coverId}
          mode={mode}
          captionRoom={captions && hasLines}
          onToggleFullscreen={fullscreen.toggle}
        />
        <ol className="viewer-tracks" aria-label={t('viewer.trackList')}>
          {tracksQuery.isError ? <li role="alert">{msg(errorText(tracksQuery.error))}</li> : null}
          {rows.map((row, at) => (
            <li key={row.id}>
              <button
                type="button"
                aria-current={row.id === mediaId ? 'true' : undefined}
                onClick={() => viewStore.getState().selectWorkTrack(row.id)}
              >
                <span className="track-number">
                  {manyDiscs
                    ? t('viewer.discTrack', {
                        disc: row.disc_number ?? 1,
                        number: String(row.track_number ?? at + 1).padStart(2, '0'),
                      })
                    : t('viewer.track', { number: String(row.track_number ?? at + 1).padStart(2, '0') })}
                </span>
                <span className="track-title">{repairText(row.title)}</span>
                {row.variant ? <span className="track-variant">{row.variant}</span> : null}
                <TrackSubtitleChip state={trackSubs.data?.get(row.id)} paused={!!queue.data?.paused} />
              </button>
            </li>
          ))}
        </ol>
        <div className="viewer-player">{media ? player : <p>{t('common.loading')}</p>}</div>
      </div>
    );
  } else if (!item) body = <p>{t('common.loading')}</p>;
  else body = player;

  const dialogClass = [
    'viewer-box',
    'media-viewer',
    `mode-${mode}`,
    auto.hideTop ? 'hide-top' : '',
    auto.hideBottom ? 'hide-bottom' : '',
    auto.hideTop && auto.hideBottom ? 'ui-hidden' : '',
  ]
    .filter(Boolean)
    .join(' ');

  return (
    <div className={`dialog-overlay viewer-overlay mode-${mode}`}>
      <div
        className={dialogClass}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        onKeyDownCapture={(event) => {
          auto.onKeyDown(event);
          onKeyDownCapture(event);
        }}
        onPointerMove={auto.onPointerMove}
        onPointerDown={auto.onPointerDown}
        onPointerLeave={auto.onPointerLeave}
      >
        <header className="viewer-header">
          <div className="viewer-heading">
            <h2>{title}</h2>
            {inWork && voiceActors.length > 0 ? (
              <div className="viewer-people">
                {voiceActors.map((person) => (
                  <button
                    key={person.id}
                    type="button"
                    onClick={() => {
                      const view = viewStore.getState();
                      view.selectCollection({ personId: person.id, personName: person.name, personRole: 'voice_actor' });
                      view.setViewMode('work');
                      view.closeViewer();
                    }}
                  >
                    {repairText(person.name)}
                  </button>
                ))}
              </div>
            ) : null}
            <p className="viewer-description">{description}</p>
          </div>
          <div className="viewer-actions">
            {media && !isImage ? <LanPanel mediaId={media.id} title={media.title} compact /> : null}
            {inWork ? (
              <>
                <WorkInfoButton workId={workId} rj={item?.product_code ?? null} suggestions={people.data?.suggestions ?? 0} />
                <WorkSubtitleState workId={workId} />
                <ViewPopover
                  open={viewOpen}
                  onOpen={setViewOpen}
                  mode={storedMode}
                  onMode={chooseMode}
                  pinned={!autohide}
                  onPin={pinControls}
                />
              </>
            ) : (
              <>
                <button type="button" disabled={index === 0} onClick={() => void move(-1)}>
                  {t('viewer.previous')}
                </button>
                <button type="button" disabled={index !== null && index >= total - 1} onClick={() => void move(1)}>
                  {t('viewer.next')}
                </button>
                {media?.work_id != null ? (
                  <WorkInfoButton workId={media.work_id} rj={item?.product_code ?? null} suggestions={0} />
                ) : null}
              </>
            )}
            <span className="viewer-divider" aria-hidden="true" />
            <button type="button" onClick={close}>
              {t('viewer.close')}
            </button>
          </div>
        </header>
        {modeNote ? (
          <p className="viewer-mode-note" role="status">
            {t(MODE_LABEL[modeNote])}
          </p>
        ) : null}
        <div ref={bodyRef} className="viewer-body" tabIndex={-1} aria-label={t('viewer.body')}>
          {body}
        </div>
        {viewError ? (
          <p className="viewer-error" role="alert">
            {msg(viewError)}
          </p>
        ) : null}
        <footer className="viewer-footer">
          <div className="viewer-tags" aria-label={t('viewer.tags')}>
            {media && media.tags.length > 0 ? (
              media.tags.map((tag) => <TagDecisionChip key={tag.id} tag={tag} mediaId={media.id} revision={media.revision} />)
            ) : (
              <span className="viewer-no-tags">{t('viewer.noTags')}</span>
            )}
          </div>
          {item ? (
            <button type="button" className="viewer-favorite" aria-pressed={item.media.favorite} onClick={() => void toggleFavorite(item)}>
              {t(
                inWork
                  ? item.media.favorite
                    ? 'viewer.trackUnfavorite'
                    : 'viewer.trackFavorite'
                  : item.media.favorite
                    ? 'viewer.unfavorite'
                    : 'viewer.favorite',
              )}
            </button>
          ) : null}
        </footer>
      </div>
    </div>
  );
}

interface ViewPopoverProps {
  open: boolean;
  onOpen(open: boolean): void;
  mode: ViewerMode;
  onMode(mode: ViewerMode): void;
  pinned: boolean;
  onPin(pinned: boolean): void;
}

function ViewPopover({ open, onOpen, mode, onMode, pinned, onPin }: ViewPopoverProps) {
  const { t } = useI18n();
  return (
    <div className="viewer-view">
      <button type="button" aria-expanded={open} onClick={() => onOpen(!open)}>
        {t('viewer.view')}
      </button>
      {open ? (
        <div
          className="viewer-view-popover"
          onKeyDown={(event) => {
            if (event.key === 'Escape') {
              event.stopPropagation();
              onOpen(false);
            }
          }}
        >
          <div role="radiogroup" aria-label={t('viewer.mode')}>
            {(['standard', 'theater', 'sleep'] as const).map((choice) => (
              <label key={choice}>
                <input type="radio" name="viewer-mode" checked={mode === choice} onChange={() => onMode(choice)} />
                {t(MODE_LABEL[choice])}
              </label>
            ))}
          </div>
          <label>
            <input type="checkbox" role="switch" checked={pinned} onChange={(event) => onPin(event.target.checked)} />
            {t('viewer.pinControls')}
          </label>
          <p className="viewer-shortcuts">{t('viewer.shortcuts')}</p>
        </div>
      ) : null}
    </div>
  );
}
