// The store card of the metadata fill panel: what the source is, a lookup
// button, the live row of a running or paused batch with its actions, the
// last error, the consent state and the last result.
import { useQueryClient } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { useExtraMessages, useI18n } from '../i18n';
import { useStoreFetchMessages } from '../i18n/storeFetch';
import { Spinner } from './DialogFrame';
import { askStoreConsent, pauseStoreBatch, resumeStoreBatch, retryStoreQueue } from './operations';
import { useStoreSettings, useStoreStatus } from './queries';
import { batchProgress, etaMinutes, isUnfinished } from './records';
import { storeFetchState, useStoreFetchState } from './state';
import { StoreFetchButton } from './StoreFetchButton';
import { formatStoreTime, storeErrorText, storeUnreachable, summaryText } from './statusLine';

export function StoreCard() {
  const x = useExtraMessages();
  const s = useStoreFetchMessages();
  return (
    <section className="store-card" aria-labelledby="store-card-title">
      <h3 id="store-card-title">{x('dl.settingsTitle')}</h3>
      <p className="store-source">{s('source')}</p>
      <p className="store-note">{s('sourceHint')}</p>
      <p className="store-note">{s('policy')}</p>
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
  const x = useExtraMessages();
  const s = useStoreFetchMessages();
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
      {x('dl.stop')}
    </button>
  );

  if (batch?.paused)
    return (
      <div className="store-live" data-state="paused">
        <span>{x('dl.paused', { ...batchProgress(batch, status) })}</span>
        {batch.ids ? (
          <button type="button" disabled={working} onClick={() => void run(() => resumeStoreBatch(client))}>
            {x('dl.resume')}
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
    text = x('dl.blocked', { ...progress, time });
  } else if (status.state === 'idle') text = x('dl.stalled', { ...progress });
  else
    text = `${s('progress', { ...progress })} · ${
      status.state !== 'waiting'
        ? x('dl.eta', { minutes: etaMinutes(status) })
        : storeUnreachable(status.lastError)
          ? x('dl.unreachableRetrying')
          : x('dl.retrying')
    }`;
  const warning = status.state === 'blocked' || status.state === 'idle';
  return (
    <div className={`store-live${warning ? ' is-warning' : ''}`} data-state={status.state}>
      {moving ? <Spinner /> : null}
      <span>{text}</span>
      {moving && batch?.ids ? (
        <button type="button" disabled={working} onClick={() => void run(() => pauseStoreBatch(client))}>
          {x('dl.pause')}
        </button>
      ) : null}
      {status.state === 'idle' ? (
        <button type="button" disabled={working} onClick={() => void run(() => retryStoreQueue(client))}>
          {x('dl.retry')}
        </button>
      ) : null}
      {stop}
    </div>
  );
}

function ErrorRow() {
  const x = useExtraMessages();
  const error = useStoreFetchState((state) => state.error);
  if (!error) return null;
  return (
    <div className="store-error" role="alert">
      <span>{storeErrorText(error, x)}</span>
      <button type="button" onClick={() => storeFetchState.setState({ error: null })}>
        {x('dl.dismiss')}
      </button>
    </div>
  );
}

// Whether lookups are allowed, with the button that asks for consent.
export function ConsentRow({ enabled = true, children }: { enabled?: boolean; children?: ReactNode }) {
  const x = useExtraMessages();
  const settings = useStoreSettings(enabled).data;
  if (!settings) return null;
  return (
    <div className="store-consent">
      <span>{settings.consented ? x('dl.stateOn') : x('dl.stateOff')}</span>
      {settings.consented ? (
        children
      ) : (
        <button type="button" onClick={askStoreConsent}>
          {x('dl.enable')}
        </button>
      )}
    </div>
  );
}

export function LastResultLine() {
  const x = useExtraMessages();
  const s = useStoreFetchMessages();
  const { locale } = useI18n();
  const last = useStoreFetchState((state) => state.lastResult);
  if (!last) return null;
  return (
    <p className="store-last">
      <span>{x('dl.lastResult')}</span> <span>{summaryText(last, s, x)}</span>{' '}
      <time dateTime={new Date(last.at).toISOString()}>{formatStoreTime(last.at, locale)}</time>
    </p>
  );
}
