// The confirmation before a shelf is deleted. Its works and child shelves
// move to its parent (the backend does that).
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../i18n';
import { deleteShelf } from './actions';
import { useShelfEditState } from './editState';
import './shelves.css';

export function ShelfDeleteDialog() {
  const deleting = useShelfEditState((state) => state.deleting);
  if (!deleting) return null;
  return <DeleteConfirm key={deleting.id} id={deleting.id} name={deleting.name} />;
}

function DeleteConfirm({ id, name }: { id: number; name: string }) {
  const { t } = useI18n();
  const client = useQueryClient();
  const askDelete = useShelfEditState((state) => state.askDelete);
  const [busy, setBusy] = useState(false);
  const cancelRef = useRef<HTMLButtonElement>(null);

  useEffect(() => cancelRef.current?.focus(), []);

  const cancel = () => {
    if (!busy) askDelete(null);
  };
  const confirm = async () => {
    setBusy(true);
    await deleteShelf(client, id);
    askDelete(null);
  };

  return (
    <div className="dialog-overlay">
      <div
        className="dialog shelf-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="shelf-delete-title"
        onKeyDown={(event) => {
          if (event.key === 'Escape') {
            event.preventDefault();
            cancel();
          }
        }}
      >
        <h2 id="shelf-delete-title">{t('shelf.deleteAsk', { name })}</h2>
        <div className="shelf-dialog-actions">
          <button ref={cancelRef} type="button" onClick={cancel}>
            {t('shell.cancelAdd')}
          </button>
          <button type="button" className="is-danger" disabled={busy} onClick={() => void confirm()}>
            {t('shelf.deleteYes')}
          </button>
        </div>
      </div>
    </div>
  );
}
