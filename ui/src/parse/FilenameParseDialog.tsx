// The dialog that reads title, date, performers, studio and tags of the
// items under one root from their file names: the user types a pattern,
// previews what it reads and then applies it. The pattern and the
// capitalise box live as long as the dialog stays mounted, so they survive
// closing and reopening; the dialog draws nothing while `root` is null.
import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState, type FormEvent } from 'react';
import { errorText, useI18n } from '../i18n';
import { coreApi } from '../ipc/api';
import { queryFamilies } from '../queryKeys';
import { DialogFrame } from '../storeFetch/DialogFrame';
import { readParseAnswer, SHOWN_ROWS, type ParseAnswer } from './answer';
import type { ParseRoot } from './parseDialogState';
import './parse.css';
import { Icon } from '../icons';

export const START_PATTERN = '{title}{ext}';
export const PATTERN_FIELDS = '{title} {performer} {studio} {tag} {date} {yyyy} {mm} {dd} {yyyymmdd} {rating} {d} {i} {ext} {}';
export const PATTERN_EXAMPLE = '{studio}-{date}-{performer}-{title}{ext}';

const NBSP = '\u00a0';

export interface FilenameParseDialogProps {
  root: ParseRoot | null;
  roots?: readonly ParseRoot[];
  onClose: () => void;
}

type Busy = null | 'preview' | 'apply';

export function FilenameParseDialog({ root, roots = [], onClose }: FilenameParseDialogProps) {
  const { t, msg, rich } = useI18n();
  const client = useQueryClient();
  const [openedOn, setOpenedOn] = useState<ParseRoot | null>(null);
  const [chosenId, setChosenId] = useState<number | null>(root?.id ?? null);
  const [pattern, setPattern] = useState(START_PATTERN);
  const [capitalize, setCapitalize] = useState(false);
  const [preview, setPreview] = useState<ParseAnswer | null>(null);
  const [applied, setApplied] = useState<ParseAnswer | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState<string | null>(null);
  // Bumped by every edit, so an answer to an outdated request is dropped.
  const generation = useRef(0);
  const running = useRef(false);

  const dropResults = () => {
    generation.current += 1;
    setPreview(null);
    setApplied(null);
    setError(null);
  };

  // Each opening starts on the opened root, without earlier results.
  if (root !== openedOn) {
    setOpenedOn(root);
    if (root !== null) {
      setChosenId(root.id);
      dropResults();
    }
  }
  if (root === null) return null;

  const chosen = roots.find((candidate) => candidate.id === chosenId) ?? root;
  const blank = pattern.trim() === '';

  const send = async (apply: boolean) => {
    if (running.current) return;
    running.current = true;
    const asked = generation.current;
    setBusy(apply ? 'apply' : 'preview');
    setError(null);
    try {
      const answer = readParseAnswer(
        await coreApi.parseFilenames({ pattern, capitalize_title: capitalize, root_id: chosen.id, apply }),
      );
      if (apply) {
        if (asked === generation.current) setApplied(answer);
        for (const queryKey of [queryFamilies.media, queryFamilies.works, queryFamilies.detail])
          await client.invalidateQueries({ queryKey });
      } else if (asked === generation.current) setPreview(answer);
    } catch (failure) {
      if (asked === generation.current) setError(errorText(failure));
    } finally {
      running.current = false;
      setBusy(null);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!blank) void send(false);
  };

  const shown = preview?.rows.slice(0, SHOWN_ROWS) ?? [];
  return (
    <DialogFrame labelledBy="parse-title" busy={false} onClose={onClose} className="parse-dialog">
      <div className="parse-head">
        <h2 id="parse-title">{t('parse.title')}</h2>
        <button type="button" className="parse-close" aria-label={t('parse.close')} onClick={onClose}>
          <Icon name="close" />
        </button>
      </div>
      <p>{t('parse.description', { folder: chosen.name || t('nav.folder') })}</p>
      <p className="parse-note">{t('parse.note')}</p>
      {roots.length > 1 ? (
        <label className="parse-root">
          {t('nav.folder')}
          <select
            value={chosen.id}
            onChange={(event) => {
              setChosenId(Number(event.target.value));
              dropResults();
            }}
          >
            {roots.map((option) => (
              <option key={option.id} value={option.id}>
                {NBSP.repeat(2 * Math.max(0, option.depth)) + option.name}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      <form className="parse-form" onSubmit={submit}>
        <input
          type="text"
          aria-label={t('parse.pattern')}
          spellCheck={false}
          value={pattern}
          onChange={(event) => {
            setPattern(event.target.value);
            dropResults();
          }}
        />
        <button type="submit" disabled={busy !== null || blank}>
          {busy === 'preview' ? t('common.checking') : t('parse.preview')}
        </button>
      </form>
      <p className="parse-fields">
        {rich('parse.fields', { fields: <code>{PATTERN_FIELDS}</code>, example: <code>{PATTERN_EXAMPLE}</code> })}
      </p>
      <label className="parse-capitalize">
        <input
          type="checkbox"
          checked={capitalize}
          onChange={(event) => {
            setCapitalize(event.target.checked);
            dropResults();
          }}
        />
        {t('parse.capitalize')}
      </label>
      {preview ? (
        <div className="parse-results">
          <p role="status">
            {preview.rows.length < preview.matched
              ? t('parse.matchedFirst', { matched: preview.matched, scanned: preview.scanned, shown: preview.rows.length })
              : t('parse.matched', { matched: preview.matched, scanned: preview.scanned })}
          </p>
          {shown.length > 0 ? (
            <div className="parse-table-wrap">
              <table className="parse-table">
                <thead>
                  <tr>
                    <th>{t('parse.colFile')}</th>
                    <th>{t('parse.colTitle')}</th>
                    <th>{t('parse.colDate')}</th>
                    <th className="parse-list">{t('parse.colPerformers')}</th>
                    <th>{t('parse.colStudio')}</th>
                    <th className="parse-list">{t('parse.colTags')}</th>
                  </tr>
                </thead>
                <tbody>
                  {shown.map((row, index) => (
                    <tr key={`${row.media_id}:${index}`}>
                      <td title={row.file_name}>{row.file_name}</td>
                      <td>{row.title ?? ''}</td>
                      <td>{row.date ?? ''}</td>
                      <td className="parse-list">{row.performers.join(', ')}</td>
                      <td>{row.studio ?? ''}</td>
                      <td className="parse-list">{row.tags.join(', ')}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          ) : null}
          <button
            type="button"
            className="is-primary"
            disabled={busy !== null || preview.matched === 0 || applied !== null}
            onClick={() => void send(true)}
          >
            {busy === 'apply' ? t('parse.applying') : t('parse.apply', { count: preview.matched })}
          </button>
        </div>
      ) : null}
      {applied ? <p role="status">{t('parse.applied', { count: applied.applied })}</p> : null}
      {error ? (
        <p role="alert" className="parse-error">
          {msg(error)}
        </p>
      ) : null}
    </DialogFrame>
  );
}
