// One work's stored store record in the work information dialog: its
// state, a lookup button, the facts, credits, editions and the source.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useI18n, type MessageKey, type Locale } from '../i18n';
import { coreApi, storeApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';
import { viewStore } from '../stores';
import { Spinner } from './DialogFrame';
import { askStoreFetch } from './operations';
import { DEFAULT_WORK_FILTER } from './queries';
import { isFetchableCode, type WorkRow } from './records';
import { useStoreFetchState } from './state';
import { useStoreProgress } from './statusLine';
import { StorePageLink } from './StorePageLink';
import { groupCredits, readStoreWork, type CreditGroup, type StoreWork } from './storeWork';

const MAX_EDITIONS = 6;
const ROLE_KEYS: Record<CreditGroup, MessageKey> = {
  voice_actor: 'field.voice_actor',
  illustrator: 'field.illustrator',
  writer: 'field.writer',
  composer: 'field.composer',
  other: 'dl.role.other',
};
const AGE_KEYS: Record<number, MessageKey> = { 1: 'dl.age.1', 2: 'dl.age.2', 3: 'dl.age.3' };

function formatFetched(ms: number, locale: Locale): string {
  return new Intl.DateTimeFormat(locale, {
    year: 'numeric',
    month: 'numeric',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  }).format(new Date(ms));
}

export function WorkStoreInfo({ workId, rjCode }: { workId: number; rjCode?: string | null }) {
  const client = useQueryClient();
  const { t } = useI18n();
  const { locale } = useI18n();
  const read = useQuery({
    queryKey: queryKeys.dlsiteWork(workId),
    queryFn: async () => readStoreWork(await storeApi.work(workId)),
    retry: 1,
  });
  const batch = useStoreFetchState((state) => state.batch);
  const progress = useStoreProgress();
  const [working, setWorking] = useState(false);
  const record = read.data ?? null;
  const noCode = !record && typeof rjCode === 'string' && !isFetchableCode(rjCode);
  const inBatch = !!batch?.ids?.includes(workId);
  const inRunningBatch = inBatch && !batch?.paused;

  let stateLine: string | null = null;
  if (read.isSuccess) {
    if (!record) stateLine = noCode ? t('dl.noCode') : t('dl.none');
    else if (record.state === 'not_found') stateLine = t('dl.notFound');
    else if (record.state === 'error') stateLine = t('dl.error');
    else if (record.state === 'ok')
      stateLine = `${t('storeFetch.workSaved', { date: record.fetchedMs === null ? '…' : formatFetched(record.fetchedMs, locale) })} ${t('storeFetch.cacheNote')}`;
  }

  const fetch = async () => {
    setWorking(true);
    try {
      await askStoreFetch(client, [workId], record !== null);
    } finally {
      setWorking(false);
    }
  };

  const footerCode = record ? record.code : isFetchableCode(rjCode) ? rjCode.toUpperCase() : null;
  return (
    <section className="work-store-info">
      {stateLine ? <p className="store-state">{stateLine}</p> : null}
      {read.isError ? <p role="alert">{t('dl.readError')}</p> : null}
      {inBatch && progress ? <p className="store-progress">{t('storeFetch.progress', { ...progress })}</p> : null}
      {read.isPending || noCode ? null : (
        <button type="button" disabled={working || inRunningBatch} onClick={() => void fetch()}>
          {working ? <Spinner /> : null}
          {record ? t('dl.refetch') : t('dl.fetchOne')}
        </button>
      )}
      {record ? <RecordFacts record={record} /> : null}
      {footerCode ? (
        <footer className="store-footer">
          {record ? <span>{t('dl.source')}</span> : null}
          <StorePageLink code={footerCode} />
        </footer>
      ) : null}
    </section>
  );
}

function RecordFacts({ record }: { record: StoreWork }) {
  const { t } = useI18n();
  const facts: [string, string][] = [];
  if (record.releaseDate) facts.push([t('dl.release'), record.releaseDate]);
  const type = record.workTypeLabel ?? record.workType;
  if (type) facts.push([t('dl.type'), type]);
  if (record.ageCategory !== null) facts.push([t('dl.age'), t(AGE_KEYS[record.ageCategory])]);
  if (record.circle) facts.push([t('field.circle'), record.circle]);
  for (const [group, people] of groupCredits(record.creators)) facts.push([t(ROLE_KEYS[group]), people.join('、')]);
  if (record.genres.length > 0) facts.push([t('dl.genres'), record.genres.join(' · ')]);
  const editions = record.translations.slice(0, MAX_EDITIONS);
  return (
    <>
      {record.title ? (
        <p className="store-title" lang="ja">
          {record.title}
        </p>
      ) : null}
      {record.titleKana ? (
        <p className="store-kana" lang="ja">
          {record.titleKana}
        </p>
      ) : null}
      {facts.length > 0 ? (
        <dl className="store-facts">
          {facts.map(([label, value]) => (
            <div key={label}>
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      ) : null}
      {editions.length > 0 ? (
        <div className="store-editions">
          <h4>{t('dl.editions')}</h4>
          <ul>
            {editions.map((code) => (
              <li key={code} data-code={code}>
                <StorePageLink code={code} label={code} />
                <EditionInLibrary code={code} />
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </>
  );
}

// The "open this work" button of an edition the library holds.
function EditionInLibrary({ code }: { code: string }) {
  const { t } = useI18n();
  const found = useQuery({
    queryKey: queryKeys.storeEdition(code),
    queryFn: async () => {
      const answer = await coreApi.listWorks({ ...DEFAULT_WORK_FILTER, query: code }, 0, 8);
      const items = Array.isArray(answer?.items) ? (answer.items as WorkRow[]) : [];
      const wanted = code.toUpperCase();
      return items.find((row) => typeof row.rj_code === 'string' && row.rj_code.toUpperCase() === wanted) ?? null;
    },
    staleTime: 60_000,
    retry: false,
  });
  const work = found.data;
  if (!work) return null;
  return (
    <button
      type="button"
      onClick={() =>
        viewStore
          .getState()
          .openWork(work.id, typeof work.cover_id === 'number' ? work.cover_id : null, typeof work.title === 'string' ? work.title : null)
      }
    >
      {t('dl.inLibrary')}
    </button>
  );
}
