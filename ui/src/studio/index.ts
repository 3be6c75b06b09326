// The subtitle studio: its page (project list or editor) and the settings
// card that imports a purchased subtitle pack.
export { PackImportCard } from './PackImportCard';
export { StudioPage } from './StudioPage';
