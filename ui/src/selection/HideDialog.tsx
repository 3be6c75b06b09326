// Asks before removing works from the library (the view store's
// `hideAsk`); the cancel button has the focus, and the dialog stays while
// the removal runs.
import { useQueryClient } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useI18n } from '../i18n';
import { useViewStore, viewStore } from '../stores';
import { DialogFrame, Spinner, useFocusFirst } from '../storeFetch';
import { hideWorks } from './hideWorks';

export function HideDialog() {
  const ids = useViewStore((state) => state.hideAsk);
  if (!ids) return null;
  return <HideDialogBody key={ids.join(',')} ids={ids} />;
}

function HideDialogBody({ ids }: { ids: readonly number[] }) {
  const { t } = useI18n();
  const client = useQueryClient();
  const titleId = useId();
  const [working, setWorking] = useState(false);
  const cancelRef = useFocusFirst<HTMLButtonElement>();
  const close = () => viewStore.getState().closeHide();

  const confirm = async () => {
    if (working) return;
    setWorking(true);
    await hideWorks(client, ids);
    close();
  };

  return (
    <DialogFrame labelledBy={titleId} busy={working} onClose={close} role="alertdialog">
      <h2 id={titleId}>{t('hide.title')}</h2>
      <p>{t('hide.summary', { count: ids.length })}</p>
      <p className="note">{t('hide.note')}</p>
      <div className="store-dialog-actions">
        <button ref={cancelRef} type="button" disabled={working} onClick={close}>
          {t('trash.cancel')}
        </button>
        <button type="button" className="is-primary danger" disabled={working} onClick={() => void confirm()}>
          {working ? <Spinner /> : null}
          {t(working ? 'hide.working' : 'hide.confirm')}
        </button>
      </div>
    </DialogFrame>
  );
}
