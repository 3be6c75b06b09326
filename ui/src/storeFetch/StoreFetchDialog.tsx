// The consent and preview dialog of a lookup request.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { errorText, useI18n, type MessageLookup } from '../i18n';
import { DialogFrame, Spinner, useFocusFirst } from './DialogFrame';
import { saveStoreSettings, startStoreBatch } from './operations';
import { storeSession } from './session';
import { storeFetchState, useStoreFetchState, type StoreFetchRequest } from './state';

export function StoreFetchDialog() {
  const asking = useStoreFetchState((state) => state.asking);
  if (!asking) return null;
  return <RequestDialog request={asking} />;
}

function leadLine(request: StoreFetchRequest, t: MessageLookup): string {
  const preview = request.sourcePreview;
  if (!preview) return t('storeFetch.sourceHint');
  if (preview.recognized === 0) return t('storeFetch.noMatch');
  if (preview.confirmedAudio === preview.recognized) return t('storeFetch.confirmedAudio', { count: preview.confirmedAudio });
  if (preview.audio === preview.recognized) return t('storeFetch.audio', { count: preview.audio });
  return t('storeFetch.recognized', { count: preview.recognized });
}

function RequestDialog({ request }: { request: StoreFetchRequest }) {
  const { t } = useI18n();
  const client = useQueryClient();
  const [fresh, setFresh] = useState(!request.missingOnly);
  const [working, setWorking] = useState(false);
  const cancelRef = useFocusFirst<HTMLButtonElement>();
  const preview = request.sourcePreview;
  const consentMode = request.mode === 'consent';
  const canStart = !preview || (fresh ? preview.recognized > 0 : request.ids.length > 0);
  const close = () => storeFetchState.setState({ asking: null });

  const confirm = async () => {
    const generation = storeSession.generation;
    setWorking(true);
    if (!consentMode) storeFetchState.setState({ collecting: 'metadata' });
    try {
      if (request.consentRequired !== false) await saveStoreSettings(client, { consented: true });
      close();
      if (storeSession.generation === generation && !consentMode) {
        if (fresh && preview) await startStoreBatch(client, preview.ids, false, false, true);
        else if (request.ids.length > 0)
          await startStoreBatch(client, request.ids, false, request.missingOnly, request.refresh);
      }
    } catch (error) {
      storeFetchState.setState({ asking: null, error: errorText(error) });
    } finally {
      setWorking(false);
      if (!consentMode) storeFetchState.setState({ collecting: null });
    }
  };

  return (
    <DialogFrame labelledBy="store-fetch-title" busy={working} onClose={close} className="store-fetch-dialog">
      <h2 id="store-fetch-title">{t('storeFetch.title')}</h2>
      <p className="store-lead">{leadLine(request, t)}</p>
      {preview && preview.recognized === 0 ? null : (
        <>
          <p className="store-source">{t('storeFetch.source')}</p>
          {preview ? <p>{t('storeFetch.saved', { count: preview.saved })}</p> : null}
          <p>{t('storeFetch.policy')}</p>
          <details className="store-details">
            <summary>{t('storeFetch.details')}</summary>
            <p>{t('storeFetch.privacy')}</p>
            <p>{t('storeFetch.unofficial')}</p>
            {preview ? (
              <label className="store-check">
                <input type="checkbox" checked={fresh} disabled={working} onChange={(event) => setFresh(event.target.checked)} />
                {t('storeFetch.force')}
              </label>
            ) : null}
          </details>
        </>
      )}
      {canStart ? null : (
        <p className="store-complete" role="status">
          {t('storeFetch.complete')}
        </p>
      )}
      {preview && preview.unmatched > 0 && preview.recognized > 0 ? (
        <p className="store-unmatched">{t('storeFetch.unmatched', { count: preview.unmatched })}</p>
      ) : null}
      <div className="store-dialog-actions">
        <button ref={cancelRef} type="button" disabled={working} onClick={close}>
          {consentMode ? t('dl.cancel') : t('dl.later')}
        </button>
        <button type="button" className="is-primary" disabled={working || !canStart} onClick={() => void confirm()}>
          {working ? <Spinner /> : null}
          {consentMode ? t('dl.consentOnly') : fresh && preview ? t('storeFetch.freshStart') : t('storeFetch.start')}
        </button>
      </div>
    </DialogFrame>
  );
}
