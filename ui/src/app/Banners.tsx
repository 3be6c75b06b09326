// The three banners above the library content: the intake of dropped
// folders or ZIPs into an empty library, the scan's notice, and the first
// error of the shell, the sidebar's root operations, the scan and the root
// list. The scan's error (a ZIP that could not be unpacked, say) stays on
// the snapshot until another scan replaces it, so it can be dismissed too:
// it stays hidden until the snapshot carries a different error.
import { useQueryClient } from '@tanstack/react-query';
import { errorText, useI18n, type MessageValue } from '../i18n';
import { decodeCommandError } from '../i18n/errors';
import type { LibraryProgress } from '../ipc/events';
import { removeOfflineRoots, rootOpsState, useRootOpsState } from '../roots';

export interface BannersProps {
  libraryEmpty: boolean;
  snapshot: LibraryProgress | null | undefined;
  shellError: MessageValue;
  rootsError: unknown;
  dismissedNotice: string | null;
  onDismissNotice(notice: string): void;
  dismissedScanError: string | null;
  onDismissScanError(error: string): void;
  onClearShellError(): void;
}

const present = (value: MessageValue | unknown): boolean => value !== null && value !== undefined && value !== '';

// A scan text about one archive carries its path ("ZIP_UNSUPPORTED
// {"archive":"…"}"): the shown message names it when the message's own text
// does not already.
export function namingArchive(text: MessageValue, shown: string): string {
  if (typeof text !== 'string') return shown;
  const archive = decodeCommandError(text).params?.archive;
  if (typeof archive !== 'string' || archive === '' || shown.includes(archive)) return shown;
  return `${shown} · ${archive}`;
}

export function Banners({
  libraryEmpty,
  snapshot,
  shellError,
  rootsError,
  dismissedNotice,
  onDismissNotice,
  dismissedScanError,
  onDismissScanError,
  onClearShellError,
}: BannersProps) {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const opsError = useRootOpsState((state) => state.error);
  const offline = useRootOpsState((state) => state.offline);

  const notice = snapshot?.notice ?? null;
  const own = present(shellError) ? shellError : present(opsError) ? opsError : null;
  const scanError = snapshot?.error ?? null;
  // The scan's error when it is the one shown.
  const scanShown =
    own === null && scanError !== null && scanError !== '' && scanError !== dismissedScanError ? scanError : null;
  const error: MessageValue = own ?? scanShown ?? (present(rootsError) ? errorText(rootsError) : null);

  return (
    <>
      {libraryEmpty && snapshot?.intake ? (
        <p className="shell-banner shell-intake" role="status">
          {t(snapshot.intake === 'zip' ? 'status.unpacking' : 'status.receiving')}
        </p>
      ) : null}
      {notice && notice !== dismissedNotice ? (
        <div className="shell-banner shell-notice" role="status">
          <span>{namingArchive(notice, msg(notice))}</span>
          <button type="button" onClick={() => onDismissNotice(notice)}>
            {t('shell.dismiss')}
          </button>
        </div>
      ) : null}
      {error !== null ? (
        <div className="shell-banner shell-error" role="alert">
          <span>{namingArchive(error, msg(error))}</span>
          {offline.length > 0 ? (
            <button type="button" onClick={() => void removeOfflineRoots(client)}>
              {t('shell.removeOffline', { count: offline.length })}
            </button>
          ) : null}
          {own !== null ? (
            <button
              type="button"
              onClick={() => {
                onClearShellError();
                rootOpsState.getState().setError(null);
              }}
            >
              {t('shell.dismiss')}
            </button>
          ) : scanShown !== null ? (
            <button type="button" onClick={() => onDismissScanError(scanShown)}>
              {t('shell.dismiss')}
            </button>
          ) : null}
        </div>
      ) : null}
    </>
  );
}
