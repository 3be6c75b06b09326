// Shows a change of one media item at once in every cached list page and in
// the item's cached detail, before the backend's next answer confirms it.
import type { QueryClient } from '@tanstack/react-query';
import { queryFamilies, queryKeys } from '../queryKeys';

type Fields = Record<string, unknown>;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

function patchItems(items: unknown, mediaId: number, fields: Fields): unknown {
  if (!Array.isArray(items)) return items;
  let changed = false;
  const next = items.map((item) => {
    if (!isRecord(item) || item.id !== mediaId) return item;
    changed = true;
    return { ...item, ...fields };
  });
  return changed ? next : items;
}

// A page ({items}), a list of pages ({pages: [...]}) or a bare list.
function patchPage(data: unknown, mediaId: number, fields: Fields): unknown {
  if (Array.isArray(data)) return patchItems(data, mediaId, fields);
  if (!isRecord(data)) return data;
  if (Array.isArray(data.pages)) {
    const pages = data.pages.map((page) => patchPage(page, mediaId, fields));
    return pages.every((page, i) => page === (data.pages as unknown[])[i]) ? data : { ...data, pages };
  }
  if (Array.isArray(data.items)) {
    const items = patchItems(data.items, mediaId, fields);
    return items === data.items ? data : { ...data, items };
  }
  return data;
}

export function patchMediaCaches(client: QueryClient, mediaId: number, fields: Fields): void {
  client.setQueriesData({ queryKey: queryFamilies.media }, (data: unknown) => patchPage(data, mediaId, fields));
  client.setQueryData(queryKeys.detail(mediaId), (data: unknown) =>
    isRecord(data) && isRecord(data.media) ? { ...data, media: { ...data.media, ...fields } } : data,
  );
}
