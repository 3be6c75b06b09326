// Renaming a shelf in place: Enter or leaving the input commits, Escape
// ends without a change.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { commitRename } from './actions';
import { endRenaming, RENAME_ATTR, scheduleRenameFocus, shelfEditState, SURFACE_ATTR, type RenameSurface } from './editState';

// The backend's limit for a shelf name.
export const SHELF_NAME_MAX = 80;

export function ShelfNameInput({ id, name, surface, label }: { id: number; name: string; surface: RenameSurface; label?: string }) {
  const client = useQueryClient();
  const [draft, setDraft] = useState(name);
  const attrs = { [RENAME_ATTR]: id, [SURFACE_ATTR]: surface };

  useEffect(() => {
    if (shelfEditState.getState().editing === id) scheduleRenameFocus(id);
  }, [id]);

  return (
    <input
      {...attrs}
      className="shelf-rename"
      type="text"
      value={draft}
      maxLength={SHELF_NAME_MAX}
      aria-label={label ?? name}
      onChange={(event) => setDraft(event.target.value)}
      onClick={(event) => event.stopPropagation()}
      onPointerDown={(event) => event.stopPropagation()}
      onBlur={() => void commitRename(client, id, draft, name)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          void commitRename(client, id, draft, name);
        } else if (event.key === 'Escape') {
          event.preventDefault();
          event.stopPropagation();
          endRenaming(id);
        }
      }}
    />
  );
}
