// A confirmation of the store panels: the cancel button has the focus
// first, the confirm button shows a spinner while busy, and closing is
// ignored while busy.
import { useState } from 'react';
import { DialogFrame, Spinner, useFocusFirst } from './DialogFrame';

export interface ConfirmDialogProps {
  title: string;
  confirmLabel: string;
  cancelLabel: string;
  onConfirm: () => Promise<void> | void;
  onCancel: () => void;
}

let serial = 0;

export function ConfirmDialog({ title, confirmLabel, cancelLabel, onConfirm, onCancel }: ConfirmDialogProps) {
  const [busy, setBusy] = useState(false);
  const [id] = useState(() => `store-confirm-${(serial += 1)}`);
  const cancelRef = useFocusFirst<HTMLButtonElement>();
  const confirm = async () => {
    setBusy(true);
    try {
      await onConfirm();
    } finally {
      setBusy(false);
    }
  };
  return (
    <DialogFrame labelledBy={id} busy={busy} onClose={onCancel} role="alertdialog">
      <h2 id={id}>{title}</h2>
      <div className="store-dialog-actions">
        <button ref={cancelRef} type="button" disabled={busy} onClick={onCancel}>
          {cancelLabel}
        </button>
        <button type="button" className="is-primary" disabled={busy} onClick={() => void confirm()}>
          {busy ? <Spinner /> : null}
          {confirmLabel}
        </button>
      </div>
    </DialogFrame>
  );
}
