// One search hit as a button that opens the viewer at it: the titles, and
// for a spoken line its start time, the Japanese line and its translation.
import { formatClock, repairText } from '../text';
import { viewStore } from '../stores';
import type { SearchHit } from './queries';

export function openHit(hit: SearchHit): void {
  viewStore.getState().openAt({
    mediaId: hit.media_id,
    workId: hit.work_id,
    workTitle: hit.work_title,
    coverId: hit.cover_id,
    ms: hit.start_ms,
  });
}

export function hitTitle(hit: SearchHit): string {
  const title = repairText(hit.media_title);
  return hit.work_title ? `${repairText(hit.work_title)} › ${title}` : title;
}

export function HitButton({ hit }: { hit: SearchHit }) {
  const line = hit.text !== undefined;
  return (
    <button type="button" className="search-hit" onClick={() => openHit(hit)}>
      <span className="search-hit-title">{hitTitle(hit)}</span>
      {line ? (
        <>
          <span className="search-hit-time">{formatClock(hit.start_ms / 1000)}</span>
          <span className="search-hit-line" lang="ja">
            {hit.text}
          </span>
          {hit.translation ? <span className="search-hit-translation">{hit.translation}</span> : null}
        </>
      ) : null}
    </button>
  );
}
