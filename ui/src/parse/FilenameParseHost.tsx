// Mounted once by the application shell: draws the filename-parsing dialog
// for the root in `parseDialogState` and closes the store with the dialog.
import { FilenameParseDialog } from './FilenameParseDialog';
import { useParseDialogState, type ParseRoot } from './parseDialogState';

export function FilenameParseHost({ roots }: { roots: readonly ParseRoot[] }) {
  const root = useParseDialogState((state) => state.root);
  const close = useParseDialogState((state) => state.close);
  return <FilenameParseDialog root={root} roots={roots} onClose={close} />;
}
