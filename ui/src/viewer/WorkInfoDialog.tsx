// The work information dialog: credits, tags, the organizer's suggestions,
// the subtitle state and the store information of one work, with a guard
// against closing over unsaved edits.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useId, useRef, useState } from 'react';
import { errorText, useI18n, type MessageValue } from '../i18n';
import { coreApi, organizerApi } from '../ipc/api';
import { queryFamilies, queryKeys } from '../queryKeys';
import { splitTagNames as splitNames } from '../selection';
import { DialogFrame, WorkStoreInfo } from '../storeFetch';
import { useViewStore, viewStore, type PersonRole } from '../stores';
import { useSubtitleSummary } from '../subtitles';
import { repairText } from '../text';
import { readPeople, type PersonRef, type WorkPeople } from './detail';
import { confidencePercent, CREDIT_FIELDS, readEvidence, sourceLabelKey, type CreditField, type EvidenceRow } from './evidence';
import { Icon } from '../icons';

const AFTER_ACTION = [queryFamilies.works, queryFamilies.subtitleSummary, queryFamilies.subtitleQueue] as const;

// The section whose action failed: its error is shown there, beside the
// field or button that caused it, not below the dialog's fold.
type Place = 'credits' | 'tags' | 'evidence' | 'subtitles';

// An action's error, scrolled into sight when it appears.
function PlacedError({ text }: { text: string }) {
  const ref = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    ref.current?.scrollIntoView?.({ block: 'nearest' });
  }, [text]);
  return (
    <p ref={ref} role="alert" className="info-error">
      {text}
    </p>
  );
}

export function WorkInfoDialog() {
  const workId = useViewStore((state) => state.infoWorkId);
  const rj = useViewStore((state) => state.infoRj);
  if (workId === null) return null;
  return <WorkInfoBody key={workId} workId={workId} rj={rj} />;
}

function creditsOf(people: WorkPeople): Record<CreditField, PersonRef[]> {
  return {
    circle: people.circle ? [people.circle] : [],
    voice_actor: people.voice_actors,
    illustrator: people.illustrators,
    writer: people.writers,
    composer: people.composers,
  };
}

const joined = (refs: readonly PersonRef[]) => refs.map((ref) => ref.name).join(', ');

function WorkInfoBody({ workId, rj }: { workId: number; rj: string | null }) {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const titleId = useId();
  const [texts, setTexts] = useState<Partial<Record<CreditField, string>>>({});
  const [tagText, setTagText] = useState('');
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<{ text: MessageValue; at: Place } | null>(null);
  const [asking, setAsking] = useState(false);
  const people = useQuery({
    queryKey: queryKeys.workPeople(workId),
    queryFn: async () => readPeople(await organizerApi.workPeople(workId)),
    retry: 1,
  });
  const evidence = useQuery({
    queryKey: queryKeys.workEvidence(workId),
    queryFn: async () => readEvidence(await organizerApi.evidence(workId)),
    retry: 1,
  });
  const summary = useSubtitleSummary({ work_id: workId }).data;
  const credits = people.data ? creditsOf(people.data) : null;
  const loaded = (field: CreditField) => (credits ? joined(credits[field]) : '');
  const textOf = (field: CreditField) => texts[field] ?? loaded(field);
  const changed = CREDIT_FIELDS.filter((field) => texts[field] !== undefined && texts[field] !== loaded(field));
  const unsaved = changed.length > 0 || tagText.trim() !== '';

  const closeNow = () => viewStore.getState().closeWorkInfo();
  const requestClose = () => (unsaved ? setAsking(true) : closeNow());

  const errorAt = (at: Place) => (error && error.at === at && error.text ? <PlacedError text={msg(error.text)} /> : null);

  const run = async (at: Place, action: () => Promise<void>) => {
    if (working) return;
    setWorking(true);
    setError(null);
    try {
      await action();
      await Promise.all(AFTER_ACTION.map((queryKey) => client.invalidateQueries({ queryKey })));
    } catch (failure) {
      setError({ text: errorText(failure), at });
    } finally {
      setWorking(false);
    }
  };

  const save = () =>
    run('credits', async () => {
      for (const field of changed) {
        await organizerApi.setField(workId, field, splitNames(textOf(field)));
        setTexts((current) => {
          const next = { ...current };
          delete next[field];
          return next;
        });
      }
    });

  const showPerson = (field: CreditField, person: PersonRef) => {
    const view = viewStore.getState();
    if (field === 'circle') view.selectCollection({ circleId: person.id, circleName: person.name });
    else view.selectCollection({ personId: person.id, personName: person.name, personRole: field as PersonRole });
    view.setViewMode('work');
    view.closeWorkInfo();
    view.closeViewer();
  };

  const openStudio = () => {
    const view = viewStore.getState();
    const title = view.selectedWorkId === workId ? view.selectedWorkTitle : undefined;
    view.openStudio({ prefillWorkId: workId, ...(title ? { prefillTitle: title } : {}) });
    view.closeWorkInfo();
    view.closeViewer();
  };

  const rows = evidence.data ?? [];
  const suggested = rows.filter((row) => row.status === 'suggested');
  const rowText = (row: EvidenceRow) => `${t(`field.${row.field}` as never) || row.field} · ${repairText(row.value)}`;

  return (
    <DialogFrame labelledBy={titleId} busy={false} onClose={requestClose} className="work-info">
      <h2 id={titleId}>{t('info.title')}</h2>
      <WorkStoreInfo workId={workId} rjCode={rj} />

      <section aria-label={t('info.sectionCredits')}>
        <h3>{t('info.sectionCredits')}</h3>
        {CREDIT_FIELDS.map((field) => (
          <div key={field} className="info-credit">
            <label>
              <span>{t(`field.${field}`)}</span>
              <input
                value={textOf(field)}
                disabled={working || !credits}
                onChange={(event) => setTexts((current) => ({ ...current, [field]: event.target.value }))}
              />
            </label>
            <div className="info-chips">
              {(credits?.[field] ?? []).map((person) => (
                <button key={person.id} type="button" className="tag-chip" onClick={() => showPerson(field, person)}>
                  {repairText(person.name)}
                </button>
              ))}
            </div>
          </div>
        ))}
        <button type="button" disabled={working || changed.length === 0} onClick={() => void save()}>
          {t('info.save')}
        </button>
        {errorAt('credits')}
      </section>

      <section aria-label={t('info.sectionTags')}>
        <h3>{t('info.sectionTags')}</h3>
        <div className="info-chips">
          {(people.data?.tags ?? []).map((tag) => (
            <span key={tag.id} className="tag-chip">
              {tag.name}
              <button
                type="button"
                aria-label={t('info.removeTag', { name: tag.name })}
                disabled={working}
                onClick={() => void run('tags', async () => void (await organizerApi.removeTag([workId], tag.id)))}
              >
                <Icon name="close" />
              </button>
            </span>
          ))}
        </div>
        <input
          value={tagText}
          placeholder={t('info.addTag')}
          aria-label={t('info.addTag')}
          aria-invalid={error?.at === 'tags' ? true : undefined}
          disabled={working}
          onChange={(event) => setTagText(event.target.value)}
        />
        <button
          type="button"
          disabled={working || tagText.trim() === ''}
          onClick={() =>
            void run('tags', async () => {
              await organizerApi.addTags([workId], splitNames(tagText));
              setTagText('');
            })
          }
        >
          {t('info.add')}
        </button>
        {errorAt('tags')}
      </section>

      <section className="info-evidence">
        <h3>
          {t('info.suggestions', { count: suggested.length })}
          <button
            type="button"
            disabled={working}
            onClick={() => void run('evidence', async () => void (await organizerApi.analyze([workId], true)))}
          >
            {t('info.reread')}
          </button>
        </h3>
        <ul>
          {rows.map((row) => (
            <li key={row.id} data-evidence-id={row.id}>
              <span>{rowText(row)}</span>
              <span className="info-source">
                {t(sourceLabelKey(row))}
                {' · '}
                {row.status === 'suggested'
                  ? confidencePercent(row.confidence_bp)
                  : t(row.status === 'accepted' ? 'info.applied' : 'info.rejected')}
              </span>
              {row.status === 'suggested' ? (
                <>
                  <button type="button" disabled={working} onClick={() => void run('evidence', async () => void (await organizerApi.decide(row.id, true)))}>
                    {t('info.accept')}
                  </button>
                  <button type="button" disabled={working} onClick={() => void run('evidence', async () => void (await organizerApi.decide(row.id, false)))}>
                    {t('info.reject')}
                  </button>
                </>
              ) : (
                <button
                  type="button"
                  disabled={working}
                  onClick={() => void run('evidence', async () => void (await organizerApi.decide(row.id, row.status !== 'accepted')))}
                >
                  {t('info.undo')}
                </button>
              )}
            </li>
          ))}
        </ul>
        {errorAt('evidence')}
      </section>

      <section aria-label={t('info.sectionSubtitles')}>
        <h3>{t('info.sectionSubtitles')}</h3>
        {summary ? <p>{t('subtitles.summary', { ready: summary.ready, tracks: summary.tracks })}</p> : null}
        {summary && summary.running === 0 && summary.ready < summary.tracks ? (
          <button type="button" disabled={working} onClick={() => void run('subtitles', async () => void (await coreApi.prepareSubtitles({ work_id: workId })))}>
            {t('subtitles.make')}
          </button>
        ) : null}
        {summary && (summary.running > 0 || summary.wanted > summary.ready) ? (
          <button type="button" disabled={working} onClick={() => void run('subtitles', async () => void (await coreApi.cancelPrepare({ work_id: workId })))}>
            {t('subtitles.stop')}
          </button>
        ) : null}
        <button type="button" disabled={working} onClick={openStudio}>
          {t('info.studio')}
        </button>
        {errorAt('subtitles')}
      </section>

      <footer className="info-footer">
        <button
          type="button"
          className="is-danger"
          disabled={working}
          onClick={() => {
            viewStore.getState().askHide([workId]);
            closeNow();
          }}
        >
          {t('info.hide')}
        </button>
        <button type="button" onClick={requestClose}>
          {t('info.close')}
        </button>
      </footer>
      {asking ? (
        <div role="alertdialog" className="info-unsaved">
          <p>{t('info.unsavedAsk')}</p>
          <button type="button" onClick={() => setAsking(false)}>
            {t('info.unsavedKeep')}
          </button>
          <button type="button" onClick={closeNow}>
            {t('info.unsavedClose')}
          </button>
        </div>
      ) : null}
    </DialogFrame>
  );
}
