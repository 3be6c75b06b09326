// The directory of one kind of classification: a filter, a card per entry
// with its work count (choosing one shows its works), and the works that
// lack this kind (not for illustrators).
import { useEffect, useState } from 'react';
import { errorText, useI18n } from '../i18n';
import { viewStore, type ClassIndex as ClassKind, type MissingCredit } from '../stores';
import { useMissingCount } from '../storeFetch';
import { filterEntries, useClassifications, type ClassEntry } from './classifications';

// Shows the works of one entry.
export function openEntry(kind: ClassKind, entry: ClassEntry): void {
  const view = viewStore.getState();
  if (kind === 'circle') view.selectCollection({ circleId: entry.id, circleName: entry.name });
  else if (kind === 'genre') view.selectCollection({ tagId: entry.id, tagName: entry.name });
  else view.selectCollection({ personId: entry.id, personName: entry.name, personRole: kind });
  view.setViewMode('work');
}

export interface ClassIndexProps {
  kind: ClassKind;
  // Told the number of entries of the kind.
  onTotal?: (total: number) => void;
}

export function ClassIndex({ kind, onTotal }: ClassIndexProps) {
  return <ClassIndexBody key={kind} kind={kind} onTotal={onTotal} />;
}

function ClassIndexBody({ kind, onTotal }: ClassIndexProps) {
  const { t, msg, locale } = useI18n();
  const query = useClassifications();
  const [filter, setFilter] = useState('');
  const entries = query.data?.[kind] ?? [];
  const shown = filterEntries(entries, filter, locale);

  useEffect(() => {
    if (query.data) onTotal?.(entries.length);
  }, [query.data, entries.length, onTotal]);

  return (
    <section className="class-index">
      {query.isError ? <p role="alert">{msg(errorText(query.error))}</p> : null}
      {entries.length > 0 ? (
        <input
          type="search"
          aria-label={t('shell.searchLabel')}
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
        />
      ) : null}
      {query.isSuccess && shown.length === 0 ? <p>{t('groups.empty')}</p> : null}
      <ul className="class-cards">
        {shown.map((entry) => (
          <li key={entry.id}>
            <button type="button" className="class-card" onClick={() => openEntry(kind, entry)}>
              <span className="class-card-name">{entry.name}</span>
              <span className="class-card-count">{t('work.count', { count: entry.works })}</span>
              <span aria-hidden="true">›</span>
            </button>
          </li>
        ))}
      </ul>
      {kind !== 'illustrator' ? <MissingRow kind={kind} /> : null}
    </section>
  );
}

function MissingRow({ kind }: { kind: MissingCredit }) {
  const { t } = useI18n();
  const missing = useMissingCount(kind).data ?? 0;
  if (!(missing > 0)) return null;
  return (
    <p className="class-missing">
      <span>{t(`side.missing.${kind}`)}</span>
      <span className="class-card-count">{missing}</span>
      <button
        type="button"
        onClick={() => {
          viewStore.getState().selectCollection({ missing: kind });
          viewStore.getState().setViewMode('work');
        }}
      >
        {t('groups.missingList')}
      </button>
    </p>
  );
}
