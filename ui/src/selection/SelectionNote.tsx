// The outcome of the last bulk action under the library header: its text,
// the works that failed (the first five by title), a follow-up action and a
// dismiss button. A plain note clears itself after a while; one with
// failures or an error stays until dismissed or replaced.
import { useEffect } from 'react';
import { useI18n } from '../i18n';
import { pickStore, usePickStore, type PickNote } from '../stores';
import { Icon } from '../icons';

export const NOTE_MS = 4_000;
export const NOTE_ACTION_MS = 12_000;
export const SHOWN_FAILURES = 5;

// How long a note stays, or null for one that stays until dismissed.
export function noteLifetime(note: PickNote): number | null {
  if (note.failed.length > 0 || note.error) return null;
  return note.action ? NOTE_ACTION_MS : NOTE_MS;
}

export function SelectionNote() {
  const { t, msg } = useI18n();
  const note = usePickStore((state) => state.note);

  useEffect(() => {
    if (!note) return;
    const lifetime = noteLifetime(note);
    if (lifetime === null) return;
    const timer = setTimeout(() => {
      if (pickStore.getState().note === note) pickStore.getState().setNote(null);
    }, lifetime);
    return () => clearTimeout(timer);
  }, [note]);

  if (!note) return null;
  // A formatted string is shown as it is; an error text is decoded.
  const text = typeof note.text === 'string' && !note.error ? note.text : msg(note.text);
  // An error stays until dismissed too, so it gets the button as well.
  const dismissable = note.failed.length > 0 || !!note.action || !!note.error;
  return (
    <div className={note.error ? 'selection-note error' : 'selection-note'} role={note.error ? 'alert' : 'status'}>
      <span>{text}</span>
      {note.failed.length > 0 ? (
        <span className="selection-note-failed">
          {t('select.failed', { count: note.failed.length })}
          {': '}
          {note.failed
            .slice(0, SHOWN_FAILURES)
            .map((work) => work.title)
            .join(', ')}
        </span>
      ) : null}
      {note.action ? (
        <button type="button" onClick={note.action.run}>
          {msg(note.action.label)}
        </button>
      ) : null}
      {dismissable ? (
        <button type="button" aria-label={t('shell.dismiss')} onClick={() => pickStore.getState().setNote(null)}>
          <Icon name="close" />
        </button>
      ) : null}
    </div>
  );
}
