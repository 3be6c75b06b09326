// The page of one studio project: the line table and, beside it, the
// quality check, the glossary, TSV import, publishing to the player, export
// and pack building. One operation runs at a time.
import { useQueryClient } from '@tanstack/react-query';
import { Fragment, useState } from 'react';
import { errorText, useI18n, type MessageKey } from '../i18n';
import { coreApi, organizerApi } from '../ipc/api';
import { queryFamilies } from '../queryKeys';
import { viewStore } from '../stores';
import { ConfirmDialog } from '../storeFetch';
import { Spinner } from '../storeFetch/DialogFrame';
import { useRefreshStudio, useStudioGlossary, useStudioLines, useStudioProjects, useStudioQa } from './queries';
import { EXPORT_FORMATS, folderOf, qaTally, shownCode, STATUSES, tracksWithoutText, type QaIssue } from './records';
import { StudioLineRow } from './StudioLineRow';
import { Icon } from '../icons';
import { combinedPack, PackCard } from '../translation';

export const QA_LINK_LIMIT = 80;

export interface StudioEditorProps {
  projectId: number;
  onLeave: () => void;
}

// Runs one named operation at a time: clears the note and the error, and on
// success refreshes every studio query and hands back the answer; a
// failure is kept for the page and hands back undefined.
// The last operation's name is kept, so that the export card shows its own
// outcome beside its buttons rather than at the foot of the page.
function useOperation() {
  const refresh = useRefreshStudio();
  const [running, setRunning] = useState<string | null>(null);
  const [last, setLast] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async <T,>(name: string, action: () => Promise<T>): Promise<T | undefined> => {
    setRunning(name);
    setLast(name);
    setNote(null);
    setError(null);
    try {
      const answer = await action();
      await refresh();
      return answer;
    } catch (failure) {
      setError(errorText(failure));
      return undefined;
    } finally {
      setRunning(null);
    }
  };
  return { running, last, note, setNote, error, run };
}

const EXPORT_OPERATIONS: readonly string[] = [...EXPORT_FORMATS, 'pack'];

const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function StudioEditor({ projectId, onLeave }: StudioEditorProps) {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const projects = useStudioProjects();
  const lines = useStudioLines(projectId);
  const qa = useStudioQa(projectId);
  const glossary = useStudioGlossary(projectId);
  const { running, last, note, setNote, error, run } = useOperation();
  const [bilingual, setBilingual] = useState(false);
  const [asking, setAsking] = useState(false);
  const [termSource, setTermSource] = useState('');
  const [termTarget, setTermTarget] = useState('');
  const [needPack, setNeedPack] = useState(false);

  const project = projects.data?.find((candidate) => candidate.id === projectId);
  const navigation = (
    <nav className="studio-nav">
      <button type="button" className="studio-back" onClick={() => viewStore.getState().openToolPage(null)}>
        {t('nav.back')}
      </button>
      <button type="button" onClick={onLeave}>
        {t('st.back')}
      </button>
    </nav>
  );
  if (!project) return <section className="studio-page">{navigation}</section>;

  const busy = running !== null;
  const rows = lines.data ?? [];
  const issues = qa.data ?? [];
  const terms = glossary.data ?? [];
  const { errors, warnings } = qaTally(issues);
  const issuesBySpan = new Map<number, QaIssue[]>();
  for (const issue of issues) issuesBySpan.set(issue.span_id, [...(issuesBySpan.get(issue.span_id) ?? []), issue]);

  // Lines published to the player change the transcripts and the line search.
  const refreshPlayback = () =>
    Promise.all([
      client.invalidateQueries({ queryKey: queryFamilies.transcript }),
      client.invalidateQueries({ queryKey: queryFamilies.lineSearch }),
    ]);
  const applied = (value: unknown) => t('st.applied', { count: count(value) });

  // The update takes the project's own fields; a project without a rights
  // note sends none (the command refuses a null note).
  const input = {
    work_id: project.work_id,
    target_lang: project.target_lang,
    rights: project.rights,
    ...(project.rights_note !== null ? { rights_note: project.rights_note } : {}),
  };
  const setStatus = (status: string) => void run('status', () => organizerApi.update(projectId, input, status));
  // Nothing to fill without machine translations: say so, and offer the
  // translation pack when that is what is missing.
  const fill = async () => {
    const done = await run('fill', () => organizerApi.acceptMachine(projectId));
    if (done === undefined) return;
    if (count(done) > 0) {
      setNeedPack(false);
      setNote(t('st.filled', { count: count(done) }));
      return;
    }
    // Asked only now: the page has no other use for the pack's state.
    const translation = await coreApi.translationStatus().catch(() => null);
    const missing = !!translation?.pack && combinedPack(translation).state !== 'installed';
    setNeedPack(missing);
    setNote(t(missing ? 'st.fillNeedsPack' : 'st.fillNothing'));
  };
  const make = async () => {
    const done = await run('make', () => coreApi.prepareSubtitles({ work_id: project.work_id }));
    if (done !== undefined) setNote(t('st.making'));
  };
  const seed = () => void run('seed', () => organizerApi.seedGlossary(projectId));
  const addTerm = async () => {
    await run('term', () => organizerApi.upsertTerm(projectId, 'work', termSource.trim(), termTarget.trim()));
    setTermSource('');
    setTermTarget('');
  };
  const removeTerm = (id: number) => void run('term', () => organizerApi.deleteTerm(id));
  const importTsv = async () => {
    const done = await run('import', async () => {
      const counts = await organizerApi.importTsv(projectId);
      if (!Array.isArray(counts)) return null;
      return { counts, applied: await organizerApi.applyPlayer(projectId) };
    });
    if (!done) return;
    await refreshPlayback();
    setNote(`${t('st.imported', { updated: count(done.counts[0]), ignored: count(done.counts[1]) })} · ${applied(done.applied)}`);
  };
  const applyPlayer = async () => {
    const done = await run('apply', () => organizerApi.applyPlayer(projectId));
    if (done === undefined) return;
    await refreshPlayback();
    setNote(applied(done));
  };
  const exportAs = async (format: string) => {
    const done = await run(format, () => organizerApi.exportFiles(projectId, format, bilingual));
    if (!done) return;
    const files = Array.isArray(done.files) ? done.files.filter((file): file is string => typeof file === 'string') : [];
    // What was written and where; tracks with no text yet give files
    // without a line, which the note names (the table holds every line).
    const saved = `${t('st.exported', { count: files.length })}${files.length > 0 ? ` — ${folderOf(files[0])}` : ''}`;
    const empty = format === 'tsv' ? [] : tracksWithoutText(rows);
    setNote(empty.length > 0 ? `${saved} · ${t('st.exportedEmpty', { tracks: empty.join(', ') })}` : saved);
  };
  const pack = async () => {
    const path = await run('pack', () => organizerApi.pack(projectId));
    if (typeof path === 'string') setNote(t('st.saved', { path }));
  };
  const remove = async () => {
    const done = await run('delete', () => organizerApi.remove(projectId));
    setAsking(false);
    if (done !== undefined) onLeave();
  };
  const scrollTo = (spanId: number) =>
    document.querySelector(`[data-span="${spanId}"]`)?.scrollIntoView({ block: 'center', behavior: 'smooth' });

  // The outcome of an export or a pack, shown in the export card.
  const exportShown = last !== null && EXPORT_OPERATIONS.includes(last);
  const exportOutcome = exportShown ? (
    <>
      {note ? <p role="status">{note}</p> : null}
      {error ? (
        <p role="alert" className="studio-error">
          {msg(error)}
        </p>
      ) : null}
    </>
  ) : null;

  const code = shownCode(project.code, project.work_title);
  return (
    <section className="studio-page studio-editor" aria-labelledby="studio-editor-title">
      {navigation}
      <header>
        <h2 id="studio-editor-title">
          {code ? <span className="studio-code">{code}</span> : null}
          {project.work_title} · {t(`st.lang.${project.target_lang}` as MessageKey)}
        </h2>
        <p className="studio-rights-line">
          {t(`st.rights.${project.rights}` as MessageKey)}
          {project.rights_note ? ` (${project.rights_note})` : null}
          {' · '}
          {t('st.lines', { ...project })}
        </p>
      </header>
      <div className="studio-actions">
        <label>
          <span>{t('st.statusLabel')}</span>
          <select value={project.status} disabled={busy} onChange={(event) => setStatus(event.target.value)}>
            {STATUSES.map((status) => (
              <option key={status} value={status}>
                {t(`st.status.${status}` as MessageKey)}
              </option>
            ))}
          </select>
        </label>
        <button type="button" disabled={busy} onClick={() => void fill()}>
          {t('st.acceptMachine')}
        </button>
        <button type="button" disabled={busy} onClick={() => setAsking(true)}>
          {t('st.delete')}
        </button>
      </div>
      <div className="studio-body">
        <section className="studio-card studio-lines">
          {lines.data && rows.length === 0 ? (
            <div className="studio-empty">
              <p>{t('st.noTranscript')}</p>
              <button type="button" disabled={busy} onClick={() => void make()}>
                {t('st.makeSubtitles')}
              </button>
            </div>
          ) : null}
          {rows.length > 0 ? (
            <table>
              <thead>
                <tr>
                  <th>{t('st.col.time')}</th>
                  <th>{t('st.col.source')}</th>
                  <th>{t('st.col.machine')}</th>
                  <th>{t('st.col.final')}</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {rows.map((line, index) => (
                  <Fragment key={line.span_id}>
                    {index === 0 || rows[index - 1].media_id !== line.media_id ? (
                      <tr className="studio-track">
                        <th colSpan={5}>{line.track}</th>
                      </tr>
                    ) : null}
                    <StudioLineRow projectId={projectId} line={line} issues={issuesBySpan.get(line.span_id) ?? []} />
                  </Fragment>
                ))}
              </tbody>
            </table>
          ) : null}
        </section>
        <aside className="studio-side">
          <section className="studio-card" aria-labelledby="studio-qa">
            <h3 id="studio-qa">{t('st.qa')}</h3>
            <p>{issues.length === 0 ? t('st.qaNone') : t('st.qaCount', { errors, warnings })}</p>
            <ul className="studio-qa-links">
              {issues.slice(0, QA_LINK_LIMIT).map((issue, index) => (
                <li key={index}>
                  <a
                    href={`#span-${issue.span_id}`}
                    className={issue.severity === 'error' ? 'has-error' : 'has-warning'}
                    onClick={(event) => {
                      event.preventDefault();
                      scrollTo(issue.span_id);
                    }}
                  >
                    {t(`qa.${issue.code}` as MessageKey)}
                  </a>
                </li>
              ))}
            </ul>
          </section>
          <section className="studio-card" aria-labelledby="studio-glossary">
            <h3 id="studio-glossary">{t('st.glossary')}</h3>
            <button type="button" disabled={busy} onClick={seed}>
              {t('st.seed')}
            </button>
            <ul className="studio-terms">
              {terms.map((term) => (
                <li key={term.id}>
                  {term.source} → {term.target} <span className="studio-scope">{term.scope}</span>
                  <button
                    type="button"
                    aria-label={t('st.termDelete', { term: term.source })}
                    disabled={busy}
                    onClick={() => removeTerm(term.id)}
                  >
                    <Icon name="close" />
                  </button>
                </li>
              ))}
            </ul>
            <form
              className="studio-term-form"
              onSubmit={(event) => {
                event.preventDefault();
                void addTerm();
              }}
            >
              <input aria-label={t('st.term')} placeholder={t('st.term')} value={termSource} onChange={(event) => setTermSource(event.target.value)} />
              <input aria-label={t('st.target')} placeholder={t('st.target')} value={termTarget} onChange={(event) => setTermTarget(event.target.value)} />
              <button type="submit" disabled={busy || termSource.trim() === '' || termTarget.trim() === ''}>
                {t('st.add')}
              </button>
            </form>
          </section>
          <section className="studio-card" aria-labelledby="studio-import">
            <h3 id="studio-import">{t('st.importTitle')}</h3>
            <button type="button" disabled={busy} onClick={() => void importTsv()}>
              {running === 'import' ? <Spinner /> : null}
              {t('st.importTsv')}
            </button>
            <button type="button" disabled={busy || project.edited === 0} onClick={() => void applyPlayer()}>
              {running === 'apply' ? <Spinner /> : null}
              {t('st.applyPlayer')}
            </button>
          </section>
          <section className="studio-card" aria-labelledby="studio-export">
            <h3 id="studio-export">{t('st.export')}</h3>
            <label>
              <input type="checkbox" checked={bilingual} onChange={(event) => setBilingual(event.target.checked)} />
              {t('st.bilingual')}
            </label>
            <div className="studio-formats">
              {EXPORT_FORMATS.map((format) => (
                <button key={format} type="button" disabled={busy} onClick={() => void exportAs(format)}>
                  {running === format ? <Spinner /> : null}.{format}
                </button>
              ))}
            </div>
            <button
              type="button"
              disabled={busy || project.rights === 'personal' || errors > 0}
              onClick={() => void pack()}
            >
              {running === 'pack' ? <Spinner /> : null}
              {t('st.pack')}
            </button>
            {exportOutcome ? exportOutcome : null}
          </section>
        </aside>
      </div>
      {note && !exportShown ? <p role="status">{note}</p> : null}
      {needPack ? <PackCard compact /> : null}
      {error && !exportShown ? (
        <p role="alert" className="studio-error">
          {msg(error)}
        </p>
      ) : null}
      {asking ? (
        <ConfirmDialog
          title={t('st.deleteAsk', { title: project.work_title })}
          confirmLabel={t('st.deleteYes')}
          cancelLabel={t('shell.cancelAdd')}
          onConfirm={remove}
          onCancel={() => setAsking(false)}
        />
      ) : null}
    </section>
  );
}
