// The spoken-line hits under the library header while the header searches
// lines.
import { errorText, useI18n } from '../i18n';
import { HitButton } from './HitButton';
import { useLineSearch } from './queries';

export function LineHitsList({ query }: { query: string }) {
  const { t, msg } = useI18n();
  const text = query.trim();
  const search = useLineSearch(text);
  if (text === '') return null;

  let body;
  if (search.isError) body = <p role="alert">{msg(errorText(search.error))}</p>;
  else if (!search.data) body = <p>{t('shell.lineSearching')}</p>;
  else if (search.data.length === 0) body = <p>{t(search.isFetching ? 'shell.lineSearching' : 'shell.lineNone')}</p>;
  else
    body = (
      <ul>
        {search.data.map((hit, index) => (
          <li key={`${hit.media_id}-${hit.start_ms}-${index}`}>
            <HitButton hit={hit} />
          </li>
        ))}
      </ul>
    );

  return (
    <section className="line-hits" aria-label={t('shell.lineHits', { count: search.data?.length ?? 0 })}>
      {body}
    </section>
  );
}
