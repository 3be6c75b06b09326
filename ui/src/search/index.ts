// Searching the whole library: the search page and the spoken-line hits of
// the library header.
import './search.css';
export { LineHitsList } from './LineHitsList';
export { readHits, SEARCH_FRESH_MS, useLineSearch, useSceneSearch, type SearchHit } from './queries';
export { SEARCH_DEBOUNCE_MS, SearchPage, type SearchMode } from './SearchPage';
