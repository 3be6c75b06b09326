// The metadata fill page: the store card on top and, in a collapsible
// part, the offline tools: re-reading all works from names, reviewing the
// organizer's suggestions, filling info from file names and tagging all
// works from folder names.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { errorText, useI18n, type MessageKey } from '../i18n';
import { coreApi, organizerApi } from '../ipc/api';
import { parseDialogState } from '../parse';
import { queryFamilies, queryKeys } from '../queryKeys';
import { useRoots } from '../roots';
import { viewStore } from '../stores';
import { ConfirmDialog, StoreCard } from '../storeFetch';
import { readAnalyzed, readStats, readSuggestions, readTagged, wholePercent, type FillResult } from './records';
import './fill.css';

export const SUGGESTION_LIMIT = 200;

// What every fill action refreshes when it succeeds; the statistics and
// suggestions live under the works lists and refresh with them.
const REFRESHED = [queryFamilies.works, queryFamilies.media, queryFamilies.detail, queryFamilies.smartTags];

export function FillPage() {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const roots = useRoots().data ?? [];
  const stats = useQuery({
    queryKey: queryKeys.organizeStats(),
    queryFn: async () => readStats(await organizerApi.stats()),
    retry: 1,
  });
  const suggestions = useQuery({
    queryKey: queryKeys.organizeSuggestions(SUGGESTION_LIMIT),
    queryFn: async () => readSuggestions(await organizerApi.suggestions(SUGGESTION_LIMIT)),
    retry: 1,
  });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<FillResult | null>(null);
  const [askingTag, setAskingTag] = useState(false);

  const run = async (action: () => Promise<FillResult | null>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const done = await action();
      if (done) setResult(done);
      await Promise.all(REFRESHED.map((queryKey) => client.invalidateQueries({ queryKey })));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const reread = () => run(async () => readAnalyzed(await organizerApi.analyze(null, true)));
  const decide = (id: number, accept: boolean) =>
    run(async () => {
      await organizerApi.decide(id, accept);
      return null;
    });
  const autoTag = async () => {
    await run(async () => readTagged(await coreApi.autoTag({})));
    setAskingTag(false);
  };

  const noFileTools = roots.length === 0 || busy;
  const s = stats.data;
  return (
    <section className="fill-page" aria-labelledby="fill-title">
      <button type="button" className="fill-back" onClick={() => viewStore.getState().openToolPage(null)}>
        {t('nav.back')}
      </button>
      <header className="fill-head">
        <h2 id="fill-title">{t('fill.title')}</h2>
        <p className="fill-hint">{t('metadata.hint')}</p>
      </header>
      <StoreCard />
      <details className="fill-tools" open>
        <summary>{t('fill.fileToolsTitle')}</summary>
        <section className="fill-card" aria-labelledby="fill-reread">
          <h3 id="fill-reread">{t('fill.rereadTitle')}</h3>
          {s ? (
            <p className="fill-stats">
              {t('org.stats', {
                works: s.works,
                cv: s.with_voice_actor,
                circle: s.with_circle,
                people: s.voice_actors,
                circles: s.circles,
              })}
            </p>
          ) : null}
          <button type="button" disabled={busy} onClick={() => void reread()}>
            {t('fill.reread')}
          </button>
          {result?.kind === 'analyzed' ? <p role="status">{t('org.analyzed', { ...result })}</p> : null}
        </section>
        <section className="fill-card" aria-labelledby="fill-suggestions">
          <h3 id="fill-suggestions">{t('fill.suggestionsTitle')}</h3>
          {suggestions.data?.length === 0 ? <p>{t('fill.noSuggestions')}</p> : null}
          {suggestions.data && suggestions.data.length > 0 ? (
            <ul className="fill-suggestions">
              {suggestions.data.map((row) => (
                <li key={row.id} data-evidence={row.id}>
                  <span className="fill-work">{row.work_title}</span>
                  <span className="fill-field">
                    {t(`field.${row.field}` as MessageKey)}: {row.value}
                  </span>
                  <span className="fill-source">
                    {t(`source.${row.source}` as MessageKey)} · {wholePercent(row.confidence_bp)}%
                  </span>
                  <button type="button" disabled={busy} onClick={() => void decide(row.id, true)}>
                    {t('info.accept')}
                  </button>
                  <button type="button" disabled={busy} onClick={() => void decide(row.id, false)}>
                    {t('info.reject')}
                  </button>
                </li>
              ))}
            </ul>
          ) : null}
        </section>
        <section className="fill-card" aria-labelledby="fill-files">
          <h3 id="fill-files">{t('fill.fileToolsTitle')}</h3>
          <button
            type="button"
            disabled={noFileTools}
            onClick={() => parseDialogState.getState().open({ id: roots[0].id, name: roots[0].name, depth: roots[0].depth })}
          >
            {t('sidebar.parseNames')}
          </button>
          <button type="button" disabled={noFileTools} onClick={() => setAskingTag(true)}>
            {t('tools.autotagAll')}
          </button>
          {result?.kind === 'tagged' ? <p role="status">{t('sidebar.autotagDone', { ...result })}</p> : null}
        </section>
      </details>
      {error ? (
        <div role="alert" className="fill-error">
          <span>{msg(error)}</span>
          <button type="button" onClick={() => setError(null)}>
            {t('shell.dismiss')}
          </button>
        </div>
      ) : null}
      {askingTag ? (
        <ConfirmDialog
          title={t('fill.autotagAsk')}
          confirmLabel={t('fill.autotagYes')}
          cancelLabel={t('shell.cancelAdd')}
          onConfirm={autoTag}
          onCancel={() => setAskingTag(false)}
        />
      ) : null}
    </section>
  );
}
