// The settings' library section: paths to skip, removed items, missing
// files, unreadable files and the exchange of video and image information.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { isPartialAnalysis } from '../header/activity';
import { useI18n } from '../i18n';
import { coreApi } from '../ipc/api';
import { queryFamilies, queryKeys } from '../queryKeys';
import { LayoutHistory } from './LayoutHistory';
import { maintenanceState, runAction } from './maintenanceState';

const refresh = (client: QueryClient, families: readonly (readonly [string])[]) =>
  Promise.all(families.map((queryKey) => client.invalidateQueries({ queryKey }))).catch(() => {});

function SkipPatterns() {
  const { t, rich } = useI18n();
  const client = useQueryClient();
  const running = maintenanceState((state) => state.running !== null);
  const [text, setText] = useState('');
  const patterns = useQuery({
    queryKey: queryKeys.excludePatterns(),
    queryFn: () => coreApi.listExcludePatterns(),
  });
  const add = () =>
    runAction('add-pattern', async () => {
      await coreApi.addExcludePattern(text.trim());
      setText('');
      await refresh(client, [queryFamilies.excludePatterns]);
    });
  const remove = (id: number) =>
    runAction('remove-pattern', async () => {
      await coreApi.removeExcludePattern(id);
      await refresh(client, [queryFamilies.excludePatterns]);
    });
  return (
    <div className="maintenance-part">
      <h4>{t('settings.excludeTitle')}</h4>
      <p>{rich('settings.excludeNote', { qyignore: <code key="q">.qyignore</code> })}</p>
      <div className="maintenance-row">
        <input
          type="text"
          aria-label={t('settings.excludePattern')}
          placeholder={t('settings.excludePlaceholder', { example: 'sample' })}
          spellCheck={false}
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <button type="button" disabled={running || text.trim() === ''} onClick={() => void add()}>
          {t('settings.add')}
        </button>
      </div>
      <ul className="maintenance-list">
        {(patterns.data ?? []).map((row) => (
          <li key={row.id}>
            <code>{row.pattern}</code>{' '}
            <button type="button" className="link-button" disabled={running} onClick={() => void remove(row.id)}>
              {t('settings.removePattern', { pattern: row.pattern })}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

function RemovedItems() {
  const { t } = useI18n();
  const client = useQueryClient();
  const running = maintenanceState((state) => state.running !== null);
  const items = useQuery({
    queryKey: queryKeys.excluded(),
    queryFn: () => coreApi.listExcluded(),
  });
  const restore = (id: number) =>
    runAction('restore', async () => {
      try {
        const now = (await coreApi.restoreExcluded(id)) === true;
        maintenanceState.setState({ note: { key: now ? 'settings.restored' : 'settings.restoredLater' } });
      } finally {
        await refresh(client, [queryFamilies.excluded, queryFamilies.roots, queryFamilies.scan, queryFamilies.works]);
      }
    });
  const list = items.data ?? [];
  return (
    <div className="maintenance-part">
      <h4>{t('settings.hiddenTitle')}</h4>
      {items.isSuccess && list.length === 0 ? <p>{t('settings.hiddenEmpty')}</p> : null}
      <ul className="maintenance-list">
        {list.map((item) => (
          <li key={item.id}>
            <span title={item.path}>
              {item.name}
              {item.exists ? '' : ` · ${t('settings.hiddenMissing')}`}
            </span>{' '}
            <button
              type="button"
              aria-label={t('settings.restoreLabel')}
              disabled={running}
              onClick={() => void restore(item.id)}
            >
              {t('settings.restore')}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

function MissingFiles() {
  const { t } = useI18n();
  const client = useQueryClient();
  const running = maintenanceState((state) => state.running);
  const report = maintenanceState((state) => state.report);
  const asking = maintenanceState((state) => state.askRemove);
  const clean = (remove: boolean) =>
    runAction(remove ? 'remove-missing' : 'check-missing', async () => {
      maintenanceState.setState({ askRemove: false });
      const answer = await coreApi.cleanMissing(remove);
      maintenanceState.setState({ report: answer });
      await refresh(client, [queryFamilies.media, queryFamilies.works]);
    });
  return (
    <div className="maintenance-part">
      <h4>{t('settings.missingTitle')}</h4>
      <div className="maintenance-row">
        <button type="button" disabled={running !== null} onClick={() => void clean(false)}>
          {running === 'check-missing' ? t('common.checking') : t('settings.checkMissing')}
        </button>
        <button type="button" disabled={running !== null} onClick={() => maintenanceState.setState({ askRemove: true })}>
          {running === 'remove-missing' ? t('settings.removing') : t('settings.removeMissing')}
        </button>
      </div>
      {asking ? (
        <div className="maintenance-ask" role="group">
          <span>{t('settings.removeMissingAsk')}</span>
          <button type="button" className="danger" disabled={running !== null} onClick={() => void clean(true)}>
            {t('settings.removeMissingYes')}
          </button>
          <button type="button" onClick={() => maintenanceState.setState({ askRemove: false })}>
            {t('erase.cancel')}
          </button>
        </div>
      ) : null}
      {report ? <p className="maintenance-report">{t('settings.cleanReport', { ...report })}</p> : null}
    </div>
  );
}

function UnreadableFiles() {
  const { t, msg } = useI18n();
  const snapshot = useQuery({
    queryKey: queryKeys.scan(),
    queryFn: () => coreApi.scanSnapshot(),
  }).data;
  const partial = isPartialAnalysis(snapshot?.analysis_error) ? snapshot?.analysis_error ?? null : null;
  if (!snapshot || ((snapshot.skipped ?? 0) === 0 && !partial)) return null;
  return (
    <div className="maintenance-part">
      <h4>{t('settings.skippedTitle')}</h4>
      <p>{t('status.skipped', { count: snapshot.skipped ?? 0 })}</p>
      {partial ? <p className="maintenance-error">{msg(partial)}</p> : null}
    </div>
  );
}

function Exchange() {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const running = maintenanceState((state) => state.running);
  const note = maintenanceState((state) => state.exchangeNote);
  const skipped = maintenanceState((state) => state.exchangeSkipped);
  const error = maintenanceState((state) => state.exchangeError);
  const exchange = (kind: 'export' | 'import') =>
    runAction(
      kind,
      async () => {
        const directory = (await coreApi.chooseDirectory(
          t(kind === 'export' ? 'tools.exportFolder' : 'tools.importFolder'),
        ));
        if (!directory) return;
        maintenanceState.setState({ exchangeNote: null, exchangeSkipped: [] });
        const counts =
          kind === 'export' ? await coreApi.exportCatalogue(directory) : await coreApi.importCatalogue(directory);
        const head =
          kind === 'export'
            ? t('tools.exported')
            : (counts.unmatched ?? 0) > 0
              ? t('tools.importedUnmatched', { unmatched: counts.unmatched ?? 0 })
              : t('tools.imported');
        maintenanceState.setState({
          exchangeNote: `${head} · ${t('tools.exchangeCounts', { ...counts })}`,
          exchangeSkipped: counts.skipped ?? [],
        });
        if (kind === 'import') await refresh(client, [queryFamilies.media, queryFamilies.works, queryFamilies.detail]);
      },
      'exchangeError',
    );
  return (
    <div className="maintenance-part">
      <h4>{t('settings.backupTitle')}</h4>
      <p>{t('settings.backupNote')}</p>
      <div className="maintenance-row">
        <button type="button" disabled={running !== null} onClick={() => void exchange('export')}>
          {running === 'export' ? t('tools.exporting') : t('tools.export')}
        </button>
        <button type="button" disabled={running !== null} onClick={() => void exchange('import')}>
          {running === 'import' ? t('tools.importing') : t('tools.import')}
        </button>
      </div>
      {note ? <p className="maintenance-report">{note}</p> : null}
      {skipped.length > 0 ? (
        <div className="maintenance-report">
          <p>{t('tools.importSkipped', { count: skipped.length })}</p>
          <ul className="maintenance-skipped">
            {skipped.map((line, at) => (
              <li key={at}>{line}</li>
            ))}
          </ul>
        </div>
      ) : null}
      {error ? (
        <p role="alert" className="maintenance-error">
          {msg(error)}
        </p>
      ) : null}
    </div>
  );
}

export function LibraryMaintenance() {
  const { msg } = useI18n();
  const note = maintenanceState((state) => state.note);
  const error = maintenanceState((state) => state.error);
  return (
    <div className="library-maintenance">
      <SkipPatterns />
      <RemovedItems />
      <MissingFiles />
      <UnreadableFiles />
      {note ? <p className="maintenance-note">{msg(note)}</p> : null}
      {error ? (
        <p role="alert" className="maintenance-error">
          {msg(error)}
        </p>
      ) : null}
      <Exchange />
      <LayoutHistory />
    </div>
  );
}
