// The studio's first page: the projects, newest first, and the form that
// starts a project for a work.
import { useState } from 'react';
import { errorText, useI18n, type MessageKey } from '../i18n';
import { organizerApi } from '../ipc/api';
import { viewStore } from '../stores';
import { useStudioProjects, useStudioWorks, useRefreshStudio } from './queries';
import { RIGHTS, shownCode, TARGET_LANGS, type StudioProject } from './records';

export interface ProjectInput {
  work_id: number;
  target_lang: string;
  rights: string;
  rights_note: string;
  licensor: string;
  translator: string;
  reviewer: string;
}

export function StudioProjectList() {
  const { t } = useI18n();
  const projects = useStudioProjects();
  return (
    <section className="studio-page" aria-labelledby="studio-title">
      <button type="button" className="studio-back" onClick={() => viewStore.getState().openToolPage(null)}>
        {t('nav.back')}
      </button>
      <h2 id="studio-title">{t('st.title')}</h2>
      <section className="studio-card" aria-labelledby="studio-projects">
        <h3 id="studio-projects">{t('st.projects')}</h3>
        {projects.data?.length === 0 ? <p>{t('st.noProjects')}</p> : null}
        <ul className="studio-projects">
          {(projects.data ?? []).map((project) => (
            <li key={project.id}>
              <ProjectButton project={project} />
            </li>
          ))}
        </ul>
      </section>
      <NewProjectCard />
    </section>
  );
}

function ProjectButton({ project }: { project: StudioProject }) {
  const { t } = useI18n();
  const code = shownCode(project.code, project.work_title);
  return (
    <button type="button" className="studio-project" onClick={() => viewStore.getState().setStudioProject(project.id)}>
      <span className="studio-project-title">
        {code ? <span className="studio-code">{code}</span> : null}
        {project.work_title}
      </span>
      <span className="studio-project-meta">
        {[
          t(`st.lang.${project.target_lang}` as MessageKey),
          t(`st.rights.${project.rights}` as MessageKey),
          t(`st.status.${project.status}` as MessageKey),
        ].join(' · ')}
      </span>
      <span className="studio-project-counts">{t('st.lines', { ...project })}</span>
    </button>
  );
}

function NewProjectCard() {
  const { msg, t } = useI18n();
  const refresh = useRefreshStudio();
  const [search, setSearch] = useState(() => viewStore.getState().studio.prefillTitle ?? '');
  const [input, setInput] = useState<ProjectInput>(() => ({
    work_id: viewStore.getState().studio.prefillWorkId ?? 0,
    target_lang: 'en',
    rights: 'own_work',
    rights_note: '',
    licensor: '',
    translator: '',
    reviewer: '',
  }));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const works = useStudioWorks(search);
  const change = (field: keyof ProjectInput) => (value: string) => setInput((current) => ({ ...current, [field]: value }));

  const create = async () => {
    setBusy(true);
    setError(null);
    try {
      const id = await organizerApi.create(input);
      await refresh();
      if (typeof id === 'number') viewStore.getState().setStudioProject(id);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const field = (name: 'rights_note' | 'licensor' | 'translator' | 'reviewer', key: MessageKey) => (
    <label className="studio-field">
      <span>{t(key)}</span>
      <input type="text" value={input[name]} onChange={(event) => change(name)(event.target.value)} />
    </label>
  );

  return (
    <section className="studio-card" aria-labelledby="studio-new">
      <h3 id="studio-new">{t('st.new')}</h3>
      <label className="studio-field">
        <span>{t('st.work')}</span>
        <input
          type="search"
          value={search}
          placeholder={t('st.searchWork')}
          onChange={(event) => setSearch(event.target.value)}
        />
      </label>
      <ul className="studio-works">
        {(works.data ?? []).map((work) => {
          const code = shownCode(work.code, work.title);
          return (
            <li key={work.id}>
              <button
                type="button"
                className={work.id === input.work_id ? 'is-active' : undefined}
                aria-pressed={work.id === input.work_id}
                onClick={() => setInput((current) => ({ ...current, work_id: work.id }))}
              >
                {code ? <span className="studio-code">{code}</span> : null}
                {work.title}
                {work.circle ? ` · ${work.circle}` : null}
              </button>
            </li>
          );
        })}
      </ul>
      <label className="studio-field">
        <span>{t('st.lang')}</span>
        <select value={input.target_lang} onChange={(event) => change('target_lang')(event.target.value)}>
          {TARGET_LANGS.map((code) => (
            <option key={code} value={code}>
              {t(`st.lang.${code}` as MessageKey)}
            </option>
          ))}
        </select>
      </label>
      <fieldset className="studio-rights">
        <legend>{t('st.rights')}</legend>
        {RIGHTS.map((rights) => (
          <label key={rights}>
            <input
              type="radio"
              name="studio-rights"
              value={rights}
              checked={input.rights === rights}
              onChange={() => change('rights')(rights)}
            />
            {t(`st.rights.${rights}` as MessageKey)}
          </label>
        ))}
      </fieldset>
      {input.rights === 'licensed' ? (
        <>
          {field('rights_note', 'st.rightsNote')}
          {field('licensor', 'st.licensor')}
        </>
      ) : null}
      {field('translator', 'st.translator')}
      {field('reviewer', 'st.reviewer')}
      <button type="button" className="is-primary" disabled={input.work_id === 0 || busy} onClick={() => void create()}>
        {t('st.create')}
      </button>
      {error ? (
        <p role="alert" className="studio-error">
          {msg(error)}
        </p>
      ) : null}
    </section>
  );
}
