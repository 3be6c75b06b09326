// The history of folder-organization batches: each batch's time, template
// and state, its result on demand, and undo for finished batches.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { errorText, useI18n, type MessageKey, type MessageValue } from '../i18n';
import { organizerApi } from '../ipc/api';
import type { BatchView } from '../ipc/commands.generated';
import { queryFamilies, queryKeys } from '../queryKeys';

export const SHOWN_MOVES = 400;
export const SHOWN_SKIPPED = 200;

const UNDOABLE = new Set(['done', 'failed']);

// The moves an undo could not put back: still done, with the reason the
// move back failed.
export function notBack(view: BatchView): number {
  return view.moves.filter((move) => move.state === 'done' && move.error).length;
}

export function LayoutHistory() {
  const { locale, msg, t } = useI18n();
  const client = useQueryClient();
  const [result, setResult] = useState<BatchView | null>(null);
  const [error, setError] = useState<MessageValue>(null);
  const [busy, setBusy] = useState(false);
  const batches = useQuery({
    queryKey: queryKeys.organizeBatches(),
    queryFn: () => organizerApi.batches(),
    retry: 1,
  });
  const list = batches.data ?? [];
  if (list.length === 0) return null;

  const stateName = (state: string) => t(`org.state.${state}` as MessageKey);
  const run = async (action: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
      await client.invalidateQueries({ queryKey: queryFamilies.works }).catch(() => {});
    }
  };
  const time = new Intl.DateTimeFormat(locale, { dateStyle: 'short', timeStyle: 'short' });

  return (
    <div className="maintenance-part layout-history">
      <h4>{t('settings.historyTitle')}</h4>
      <table>
        <tbody>
          {list.map((batch) => (
            <tr key={batch.batch_id}>
              <td>{time.format(new Date(batch.created_ms))}</td>
              <td>
                <code>{batch.template}</code>
              </td>
              <td>
                {stateName(batch.state)} {batch.done}/{batch.moves}
              </td>
              <td>
                <button
                  type="button"
                  className="link-button"
                  disabled={busy}
                  onClick={() => void run(async () => setResult(await organizerApi.batch(batch.batch_id)))}
                >
                  {t('org.viewResult')}
                </button>
                {UNDOABLE.has(batch.state) ? (
                  <button
                    type="button"
                    className="link-button"
                    disabled={busy}
                    onClick={() => void run(async () => void (await organizerApi.undo(batch.batch_id)))}
                  >
                    {t('org.undo')}
                  </button>
                ) : null}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {error ? (
        <p role="alert" className="maintenance-error">
          {msg(error)}
        </p>
      ) : null}
      {result ? (
        <div className="layout-result">
          <p>
            {stateName(result.state)} · {t('org.moves', { count: result.moves.length })} ·{' '}
            {t('org.skipped', { count: result.skipped.length })}
          </p>
          {notBack(result) > 0 ? (
            <p role="status" className="maintenance-error">
              {t('org.notBack', { count: notBack(result) })}
            </p>
          ) : null}
          <ol>
            {result.moves.slice(0, SHOWN_MOVES).map((move) => (
              <li key={move.seq}>
                {stateName(move.state)} <code>{move.from}</code> → <code>{move.to}</code>
                {move.error ? <span className="maintenance-error"> {msg(move.error)}</span> : null}
              </li>
            ))}
          </ol>
          {result.split && result.split.length > 0 ? (
            <details>
              <summary>{t('org.split', { count: result.split.length })}</summary>
              <p>{t('code.FOLDER_WORK_SPLIT')}</p>
              <ul>
                {result.split.slice(0, SHOWN_SKIPPED).map((work) => (
                  <li key={work.work_id}>{work.title || `#${work.work_id}`}</li>
                ))}
              </ul>
            </details>
          ) : null}
          {result.skipped.length > 0 ? (
            <details>
              <summary>{t('org.skipped', { count: result.skipped.length })}</summary>
              <ul>
                {result.skipped.slice(0, SHOWN_SKIPPED).map((skip) => (
                  <li key={skip.work_id}>
                    {skip.title || `#${skip.work_id}`} · {t(`reason.${skip.reason}` as MessageKey)}
                  </li>
                ))}
              </ul>
            </details>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
