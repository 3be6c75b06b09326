// Asks before erasing every piece of the app's own data; the user's files
// and folders stay. While erasing and after, nothing can be pressed and the
// dialog stays until the program quits.
import { useId } from 'react';
import { useI18n, type MessageKey } from '../i18n';
import { DialogFrame, useFocusFirst } from '../storeFetch';
import { closeErase, confirmErase, eraseState } from './eraseState';

const ERASED: readonly MessageKey[] = [
  'erase.deletesLibrary',
  'erase.deletesText',
  'erase.deletesPreviews',
  'erase.deletesPacks',
  'erase.deletesDlsite',
  'erase.deletesSettings',
];

// The line on what happens to the program itself, by platform.
export function appStaysKey(userAgent: string): MessageKey {
  if (/Windows/i.test(userAgent)) return 'erase.appStaysWindows';
  if (/Linux|X11/i.test(userAgent) && !/Android/i.test(userAgent)) return 'erase.appStaysLinux';
  return 'erase.appStaysMac';
}

export function EraseDialog() {
  const open = eraseState((state) => state.open);
  return open ? <OpenEraseDialog /> : null;
}

function OpenEraseDialog() {
  const { t, msg } = useI18n();
  const titleId = useId();
  const phase = eraseState((state) => state.phase);
  const error = eraseState((state) => state.error);
  // Cancel takes the focus when the dialog opens.
  const cancelRef = useFocusFirst<HTMLButtonElement>();
  const busy = phase !== 'idle';
  return (
    <DialogFrame labelledBy={titleId} busy={busy} onClose={closeErase} role="alertdialog" className="erase-dialog">
      <h2 id={titleId}>{t('erase.title')}</h2>
      <p>{t('erase.description')}</p>
      <h3>{t('erase.deletesTitle')}</h3>
      <ul>
        {ERASED.map((key) => (
          <li key={key}>{t(key)}</li>
        ))}
      </ul>
      <p>{t('erase.keeps')}</p>
      <p>{t(appStaysKey(navigator.userAgent))}</p>
      {busy ? <p role="status">{t('erase.working')}</p> : null}
      {error ? (
        <p role="alert" className="dialog-error">
          {msg(error)}
        </p>
      ) : null}
      <footer className="dialog-actions">
        <button type="button" ref={cancelRef} disabled={busy} onClick={closeErase}>
          {t('erase.cancel')}
        </button>
        <button type="button" className="danger" disabled={busy} onClick={() => void confirmErase()}>
          {t('erase.confirm')}
        </button>
      </footer>
    </DialogFrame>
  );
}
