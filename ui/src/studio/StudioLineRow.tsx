// One line of the studio table: time, source, machine text, the editable
// final text saved when the field is left, its issues and the lock.
import { useEffect, useRef, useState } from 'react';
import { errorText, type MessageKey, useI18n } from '../i18n';
import { organizerApi } from '../ipc/api';
import { formatLineTime } from '../text';
import { useRefreshStudio } from './queries';
import { lineBaseText, lineFieldRows, type QaIssue, type StudioLine } from './records';

export const SAVED_MARK_MS = 2000;

export interface StudioLineRowProps {
  projectId: number;
  line: StudioLine;
  issues: readonly QaIssue[];
}

export function StudioLineRow({ projectId, line, issues }: StudioLineRowProps) {
  const { t } = useI18n();
  const refresh = useRefreshStudio();
  const base = lineBaseText(line);
  const [text, setText] = useState(base);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [failed, setFailed] = useState<string | null>(null);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // A refresh after a fill or an import brings new text; take it unless a
  // save of this row is under way.
  useEffect(() => {
    if (!saving) setText(base);
  }, [base]);
  useEffect(
    () => () => {
      if (savedTimer.current) clearTimeout(savedTimer.current);
    },
    [],
  );

  const save = async (locked: boolean) => {
    setSaving(true);
    setFailed(null);
    try {
      await organizerApi.edit(projectId, line.span_id, text, line.note, locked);
      await refresh();
      setSaved(true);
      if (savedTimer.current) clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => setSaved(false), SAVED_MARK_MS);
    } catch (failure) {
      setFailed(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  const hasError = issues.some((issue) => issue.severity === 'error');
  const className = hasError ? 'has-error' : issues.length > 0 ? 'has-warning' : undefined;
  return (
    <tr data-span={line.span_id} className={className}>
      <td className="studio-time">{formatLineTime(line.start_ms)}</td>
      <td className="studio-source" lang="ja">
        {line.source}
      </td>
      <td className="studio-machine">{line.machine ?? '—'}</td>
      <td className="studio-final">
        <textarea
          aria-label={t('st.col.final')}
          value={text}
          rows={lineFieldRows(text)}
          disabled={line.locked}
          onChange={(event) => setText(event.target.value)}
          onBlur={() => {
            if (text !== base) void save(line.locked);
          }}
        />
        {saved ? <span className="studio-saved">{t('st.lineSaved')}</span> : null}
        {failed !== null ? (
          <span role="alert" className="studio-error" title={failed}>
            {t('dl.saveError')}
          </span>
        ) : null}
        {issues.length > 0 ? (
          <span className="studio-issues">{issues.map((issue) => t(`qa.${issue.code}` as MessageKey)).join(' · ')}</span>
        ) : null}
      </td>
      <td className="studio-lock">
        <button type="button" aria-pressed={line.locked} disabled={saving} onClick={() => void save(!line.locked)}>
          {t(line.locked ? 'st.unlock' : 'st.lock')}
        </button>
      </td>
    </tr>
  );
}
