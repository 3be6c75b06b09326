// The library-wide search page: scenes (images found by words) and
// dialogue (spoken lines of every transcribed track). The typed text is
// searched 220 ms after the last keystroke; a hit opens the viewer at it.
import { useEffect, useState } from 'react';
import { errorText, useI18n } from '../i18n';
import { viewStore } from '../stores';
import { useFocusFirst } from '../storeFetch';
import { HitButton } from './HitButton';
import { useLineSearch, useSceneSearch } from './queries';
import { Icon } from '../icons';

export const SEARCH_DEBOUNCE_MS = 220;

export type SearchMode = 'scene' | 'dialogue';

const MODE_TEXTS = {
  scene: { tab: 'search.scene', desc: 'search.sceneDesc', placeholder: 'search.scenePlaceholder' },
  dialogue: { tab: 'search.dialogue', desc: 'search.dialogueDesc', placeholder: 'search.dialoguePlaceholder' },
} as const;

export function SearchPage() {
  const { t, msg } = useI18n();
  const [mode, setMode] = useState<SearchMode>('scene');
  const [typed, setTyped] = useState('');
  const [query, setQuery] = useState('');
  const inputRef = useFocusFirst<HTMLInputElement>();

  useEffect(() => {
    const timer = setTimeout(() => setQuery(typed.trim()), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [typed]);

  const scenes = useSceneSearch(query, mode === 'scene');
  const lines = useLineSearch(query, mode === 'dialogue');
  const search = mode === 'scene' ? scenes : lines;
  const texts = MODE_TEXTS[mode];

  let results;
  if (query === '') results = <p className="search-desc">{t(texts.desc)}</p>;
  else if (search.isError) results = <p role="alert">{msg(errorText(search.error))}</p>;
  else if (!search.data) results = <p>{t('search.searching')}</p>;
  else if (search.data.length === 0) results = <p>{t(search.isFetching ? 'search.searching' : 'search.none')}</p>;
  else
    results = (
      <>
        <p className="search-count">{t('search.count', { count: search.data.length })}</p>
        <ul className="search-hits">
          {search.data.map((hit, index) => (
            <li key={`${hit.media_id}-${hit.start_ms}-${index}`}>
              <HitButton hit={hit} />
            </li>
          ))}
        </ul>
      </>
    );

  return (
    <section className="search-page" aria-label={t('search.title')}>
      <header className="search-head">
        <h2>{t('search.title')}</h2>
        <button type="button" aria-label={t('common.close')} onClick={() => viewStore.getState().closeSearch()}>
          <Icon name="close" />
        </button>
      </header>
      <div role="tablist" aria-label={t('search.title')}>
        {(['scene', 'dialogue'] as const).map((choice) => (
          <button
            key={choice}
            type="button"
            role="tab"
            aria-selected={mode === choice}
            onClick={() => setMode(choice)}
          >
            {t(MODE_TEXTS[choice].tab)}
          </button>
        ))}
      </div>
      <p className="search-desc">{t(texts.desc)}</p>
      <input
        ref={inputRef}
        type="search"
        aria-label={t('search.title')}
        placeholder={t(texts.placeholder)}
        value={typed}
        onChange={(event) => setTyped(event.target.value)}
      />
      <div className="search-results">{results}</div>
    </section>
  );
}
