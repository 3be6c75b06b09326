// The user's own subtitles of one item, inside the subtitle settings:
// attach a file, remove it, and choose between the user's lines and the
// machine translation.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { type MessageKey, useI18n } from '../i18n';
import { organizerApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';
import { attachErrorText, doneText, isAttachResult, menuLanguage, refreshOwnSubtitleViews } from './results';
import { fetchOwnState } from './useOwnSubtitlesShown';

export interface OwnSubtitleMenuProps {
  mediaId: number;
  targets: readonly string[];
}

export function OwnSubtitleMenu({ mediaId, targets }: OwnSubtitleMenuProps) {
  const client = useQueryClient();
  const { t } = useI18n();
  const [choice, setChoice] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const language = menuLanguage(choice, targets);

  useEffect(() => setNote(null), [mediaId]);

  const state = useQuery({
    queryKey: queryKeys.transcript(mediaId, 'own-state', language),
    queryFn: () => fetchOwnState(mediaId, language),
  }).data;
  const hasOwn = !!state && state.own + state.parked > 0;
  const canChoose = hasOwn && state.machine > 0;

  const run = async (action: () => Promise<string | null>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setNote(null);
    try {
      const text = await action();
      await refreshOwnSubtitleViews(client);
      setNote(text);
    } catch (error) {
      setNote(attachErrorText(t, error));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const attach = () =>
    run(async () => {
      const languages = [language, ...targets.filter((code) => code !== language)];
      const result = await organizerApi.attachSubtitle(mediaId, null, languages);
      if (!isAttachResult(result)) return null;
      setChoice(result.language);
      return doneText(t, result);
    });
  const remove = () =>
    run(async () => {
      await organizerApi.removeOwnSubtitle(mediaId, language);
      return t('own.removed');
    });
  const show = (mine: boolean) =>
    run(async () => {
      await organizerApi.showOwnSubtitle(mediaId, language, mine);
      return null;
    });

  const languageName = (code: string) => {
    const name = t(`st.lang.${code}` as MessageKey);
    return name === `st.lang.${code}` ? code : name;
  };

  return (
    <section className="own-subtitles" aria-busy={busy}>
      <h4>{t('own.title')}</h4>
      {targets.length > 1 ? (
        <select
          aria-label={t('st.lang')}
          value={language}
          disabled={busy}
          onChange={(event) => {
            setChoice(event.target.value);
            setNote(null);
          }}
        >
          {targets.map((code) => (
            <option key={code} value={code}>
              {languageName(code)}
            </option>
          ))}
        </select>
      ) : null}
      <button type="button" disabled={busy} onClick={() => void attach()}>
        {t('own.attach')}
      </button>
      {hasOwn ? (
        <button type="button" disabled={busy} onClick={() => void remove()}>
          {t('own.remove')}
        </button>
      ) : null}
      {canChoose ? (
        <fieldset className="own-choice" disabled={busy}>
          <legend>{t('own.choose')}</legend>
          <label>
            <input type="radio" name={`own-${mediaId}`} checked={state.own > 0} onChange={() => void show(true)} />
            {t('own.mine')}
          </label>
          <label>
            <input type="radio" name={`own-${mediaId}`} checked={state.own === 0} onChange={() => void show(false)} />
            {t('own.machine')}
          </label>
        </fieldset>
      ) : null}
      {note ? <p className="own-note">{note}</p> : null}
      <p className="own-hint">{t('own.hint')}</p>
    </section>
  );
}
