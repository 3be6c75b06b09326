// The settings card that adds a purchased subtitle pack to its work; the
// backend asks for the file.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { errorText, useI18n } from '../i18n';
import { organizerApi } from '../ipc/api';
import { queryFamilies } from '../queryKeys';
import { Spinner } from '../storeFetch/DialogFrame';
import { readPackResult, type PackResult } from './records';

export function PackImportCard() {
  const { msg, t } = useI18n();
  const client = useQueryClient();
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<PackResult | null>(null);
  const [error, setError] = useState<string | null>(null);

  const open = async () => {
    setRunning(true);
    setError(null);
    setResult(null);
    try {
      const answer = readPackResult(await organizerApi.importPack());
      setResult(answer);
      if (answer) await client.invalidateQueries({ queryKey: queryFamilies.works });
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setRunning(false);
    }
  };

  return (
    <section className="studio-card" aria-labelledby="pack-import-title">
      <h3 id="pack-import-title">{t('st.buyer')}</h3>
      <button type="button" disabled={running} onClick={() => void open()}>
        {running ? <Spinner /> : null}
        {t('st.openPack')}
      </button>
      {result ? (
        <p role="status">
          {`“${result.work_title}” ${result.language} `}
          {t('st.packResult', {
            matched: result.matched,
            tracks: result.tracks,
            lines: result.lines,
            files: result.files_written,
          })}
          {result.unmatched.length > 0 ? ` — ${t('st.packUnmatched', { names: result.unmatched.join(', ') })}` : null}
          {result.too_large.length > 0 ? ` — ${t('st.packTooLarge', { names: result.too_large.join(', ') })}` : null}
        </p>
      ) : null}
      {error ? (
        <p role="alert" className="studio-error">
          {msg(error)}
        </p>
      ) : null}
    </section>
  );
}
