// The store card of the metadata fill panel: what the source is, a lookup
// button, the live row of a running or paused batch with its actions, the
// last error, the consent state and the last result.
import { useQueryClient } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { useI18n } from '../i18n';
import { Spinner } from './DialogFrame';
import { askStoreConsent, pauseStoreBatch, resumeStoreBatch, retryStoreQueue } from './operations';
import { useStoreSettings, useStoreStatus } from './queries';
import { batchProgress, etaMinutes, isUnfinished } from './records';
import { storeFetchState, useStoreFetchState } from './state';
import { StoreFetchButton } from './StoreFetchButton';
import { formatStoreTime, storeErrorText, storeUnreachable, summaryText } from './statusLine';

export function StoreCard() {
  const { t } = useI18n();
  return (
    <section className="store-card" aria-labelledby="store-card-title">
      <h3 id="store-card-title">{t('dl.settingsTitle')}</h3>
      <p className="store-source">{t('storeFetch.source')}</p>
      <p className="store-note">{t('storeFetch.sourceHint')}</p>
      <p className="store-note">{t('storeFetch.policy')}</p>
      <StoreFetchButton />
      <LiveRow />
      <ErrorRow />
      <ConsentRow />
      <LastResultLine />
    </section>
  );
}

function LiveRow() {
  const client = useQueryClient();
  const { t } = useI18n();
  const { locale } = useI18n();
  const status = useStoreStatus().data ?? null;
  const batch = useStoreFetchState((state) => state.batch);
  const [working, setWorking] = useState(false);

  const run = async (action: () => Promise<void>) => {
    setWorking(true);
    try {
      await action();
    } finally {
      setWorking(false);
    }
  };
  const stop = (
    <button type="button" disabled={working} onClick={() => storeFetchState.setState({ stopAsk: true })}>
      {t('dl.stop')}
    </button>
  );

  if (batch?.paused)
    return (
      <div className="store-live" data-state="paused">
        <span>{t('dl.paused', { ...batchProgress(batch, status) })}</span>
        {batch.ids ? (
          <button type="button" disabled={working} onClick={() => void run(() => resumeStoreBatch(client))}>
            {t('dl.resume')}
          </button>
        ) : null}
        {stop}
      </div>
    );
  if (!status || !isUnfinished(status)) return null;

  const progress = batchProgress(batch, status);
  const moving = status.state === 'running' || status.state === 'waiting';
  let text: string;
  if (status.state === 'blocked') {
    const time = status.blockedUntilMs === null ? '…' : formatStoreTime(status.blockedUntilMs, locale);
    text = t('dl.blocked', { ...progress, time });
  } else if (status.state === 'idle') text = t('dl.stalled', { ...progress });
  else
    text = `${t('storeFetch.progress', { ...progress })} · ${
      status.state !== 'waiting'
        ? t('dl.eta', { minutes: etaMinutes(status) })
        : storeUnreachable(status.lastError)
          ? t('dl.unreachableRetrying')
          : t('dl.retrying')
    }`;
  const warning = status.state === 'blocked' || status.state === 'idle';
  return (
    <div className={`store-live${warning ? ' is-warning' : ''}`} data-state={status.state}>
      {moving ? <Spinner /> : null}
      <span>{text}</span>
      {moving && batch?.ids ? (
        <button type="button" disabled={working} onClick={() => void run(() => pauseStoreBatch(client))}>
          {t('dl.pause')}
        </button>
      ) : null}
      {status.state === 'idle' ? (
        <button type="button" disabled={working} onClick={() => void run(() => retryStoreQueue(client))}>
          {t('dl.retry')}
        </button>
      ) : null}
      {stop}
    </div>
  );
}

function ErrorRow() {
  const { t } = useI18n();
  const error = useStoreFetchState((state) => state.error);
  if (!error) return null;
  return (
    <div className="store-error" role="alert">
      <span>{storeErrorText(error, t)}</span>
      <button type="button" onClick={() => storeFetchState.setState({ error: null })}>
        {t('dl.dismiss')}
      </button>
    </div>
  );
}

// Whether lookups are allowed, with the button that asks for consent.
export function ConsentRow({ enabled = true, children }: { enabled?: boolean; children?: ReactNode }) {
  const { t } = useI18n();
  const settings = useStoreSettings(enabled).data;
  if (!settings) return null;
  return (
    <div className="store-consent">
      <span>{settings.consented ? t('dl.stateOn') : t('dl.stateOff')}</span>
      {settings.consented ? (
        children
      ) : (
        <button type="button" onClick={askStoreConsent}>
          {t('dl.enable')}
        </button>
      )}
    </div>
  );
}

export function LastResultLine() {
  const { t } = useI18n();
  const { locale } = useI18n();
  const last = useStoreFetchState((state) => state.lastResult);
  if (!last) return null;
  return (
    <p className="store-last">
      <span>{t('dl.lastResult')}</span> <span>{summaryText(last, t)}</span>{' '}
      <time dateTime={new Date(last.at).toISOString()}>{formatStoreTime(last.at, locale)}</time>
    </p>
  );
}
