// The sidebar with its root rows, and the empty library's first screen.
export { EmptyState, type EmptyStateProps } from './EmptyState';
export { CONFIRM_GUARD_MS } from './RootRow';
export { splitSentences, type Sentence } from './sentences';
export { showsWholeLibrary, Sidebar } from './Sidebar';
