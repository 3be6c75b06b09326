// Acting on many works at once: the selection bar, its note, and the
// removal and tag dialogs.
import './selection.css';
export { HideDialog } from './HideDialog';
export { SelectionBar } from './SelectionBar';
export { SelectionNote } from './SelectionNote';
export { splitTagNames, TagDialog } from './TagDialog';
