// Turns a media item into an address that an image, audio or video element
// can load: asks the backend to register the item's file (or a thumbnail of
// it) and releases the registration as soon as the view stops needing it,
// so the backend's table of live assets never fills up.
import { useEffect, useMemo, useState } from 'react';
import { errorText } from '../i18n';
import { errorCodes } from '../i18n/errors';
import { coreApi } from '../ipc/api';
import type { PlaybackAsset } from '../ipc/commands.generated';

// A registered file as the web view loads it.
export type { PlaybackAsset };

export interface MediaAssetState {
  id: number | null;
  asset: PlaybackAsset | null;
  error: string | null;
  pending: boolean;
}

// A busy preview worker answers this code; thumbnails ask again after
// BUSY_RETRY_MS instead of failing.
const PREVIEW_BUSY = 'PREVIEW_BUSY';
export const BUSY_RETRY_MS = 500;

function tokenOf(asset: unknown): string | null {
  if (asset === null || typeof asset !== 'object') return null;
  const token = (asset as { token?: unknown }).token;
  return typeof token === 'string' && token !== '' ? token : null;
}

// Releases a token; a failed release changes nothing for the view.
export function releaseAsset(token: string): void {
  try {
    coreApi.release(token).catch(() => {});
  } catch {
    // nothing to undo
  }
}

function inputKey(mediaId: number | null, thumbnail: boolean, compatible: boolean): string {
  return `${mediaId}:${thumbnail ? 1 : 0}:${compatible ? 1 : 0}`;
}

interface KeyedState extends MediaAssetState {
  key: string;
}

const initialState = (key: string, mediaId: number | null): KeyedState => ({
  key,
  id: mediaId,
  asset: null,
  error: null,
  pending: mediaId !== null,
});

export function useMediaAsset(mediaId: number | null, thumbnail = false, compatible = false): MediaAssetState {
  const key = inputKey(mediaId, thumbnail, compatible);
  const [state, setState] = useState<KeyedState>(() => initialState(key, mediaId));

  useEffect(() => {
    // A state that already describes these inputs and nothing answered yet
    // (a card's first mount, also with no item) stays as it is: no render
    // for nothing.
    setState((held) =>
      held.key === key && held.pending === (mediaId !== null) && held.asset === null && held.error === null
        ? held
        : initialState(key, mediaId),
    );
    if (mediaId === null) return;
    let abandoned = false;
    let token: string | null = null;
    let retry: ReturnType<typeof setTimeout> | undefined;

    const ask = () => {
      retry = undefined;
      let request: Promise<PlaybackAsset | null>;
      try {
        request = thumbnail ? coreApi.thumbnail(mediaId) : coreApi.playback(mediaId, compatible);
      } catch (error) {
        request = Promise.reject(error);
      }
      request.then(
        (answer) => {
          const answered = tokenOf(answer);
          if (abandoned) {
            // The view moved on while this request was out: nobody will
            // ever release this token unless we do it now.
            if (answered) releaseAsset(answered);
            return;
          }
          token = answered;
          setState({ key, id: mediaId, asset: answer, error: null, pending: false });
        },
        (error: unknown) => {
          if (abandoned) return;
          const text = errorText(error);
          if (thumbnail && errorCodes(text).includes(PREVIEW_BUSY)) {
            retry = setTimeout(ask, BUSY_RETRY_MS);
            return;
          }
          setState({ key, id: mediaId, asset: null, error: text, pending: false });
        },
      );
    };
    ask();

    return () => {
      abandoned = true;
      if (retry !== undefined) clearTimeout(retry);
      retry = undefined;
      const held = token;
      token = null;
      if (held) releaseAsset(held);
    };
  }, [key, mediaId, thumbnail, compatible]);

  // Until the effect above has reset the state for new inputs, the state
  // still describes the previous item: never hand that item's asset out.
  const placeholder = useMemo(() => initialState(key, mediaId), [key, mediaId]);
  const current = state.key === key ? state : placeholder;
  return useMemo(
    () => ({ id: current.id, asset: current.asset, error: current.error, pending: current.pending }),
    [current],
  );
}
