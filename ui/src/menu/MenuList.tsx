// The rows of one menu level: headings, buttons and their submenus (one
// open per level), with arrow-key movement among the enabled buttons.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { MenuItem } from './contextMenuState';

export interface MenuListProps {
  items: MenuItem[];
  // Closes the whole menu.
  close: () => void;
  // Inside a submenu: closes this level and returns the focus to its row.
  back?: () => void;
  // Focus the first enabled button when the level appears.
  autoFocus?: boolean;
}

function enabledButtons(list: HTMLElement | null): HTMLButtonElement[] {
  if (!list) return [];
  return [...list.querySelectorAll<HTMLButtonElement>(':scope > .menu-row > button.menu-button')].filter(
    (button) => !button.disabled,
  );
}

export function MenuList({ items, close, back, autoFocus = false }: MenuListProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const [openId, setOpenId] = useState<string | null>(null);
  // Set when a submenu was opened with the keyboard: its first enabled
  // button takes the focus.
  const [focusSub, setFocusSub] = useState(false);

  useEffect(() => {
    if (autoFocus) enabledButtons(listRef.current)[0]?.focus();
  }, [autoFocus]);

  const rowButton = (id: string) =>
    [...(listRef.current?.querySelectorAll<HTMLButtonElement>(':scope > .menu-row > button.menu-button') ?? [])].find(
      (button) => button.dataset.menuId === id,
    );

  const openSub = (id: string, byKey: boolean) => {
    setOpenId(id);
    setFocusSub(byKey);
  };

  const closeSub = () => {
    const id = openId;
    setOpenId(null);
    setFocusSub(false);
    if (id !== null) rowButton(id)?.focus();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const key = event.key;
    if (key === 'ArrowDown' || key === 'ArrowUp') {
      const buttons = enabledButtons(listRef.current);
      if (buttons.length === 0) return;
      const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
      const step = key === 'ArrowDown' ? 1 : -1;
      const next = at === -1 ? (step === 1 ? 0 : buttons.length - 1) : (at + step + buttons.length) % buttons.length;
      buttons[next].focus();
    } else if (key === 'Escape' || key === 'ArrowLeft') {
      if (back) back();
      else close();
    } else if (key === 'ArrowRight' || key === 'Enter') {
      const id = (document.activeElement as HTMLElement | null)?.dataset?.menuId;
      const item = items.find((entry) => entry.id === id);
      if (!item?.children || item.disabled) return;
      openSub(item.id, true);
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  };

  return (
    <div ref={listRef} className="menu-list" role="menu" onKeyDown={onKeyDown}>
      {items.map((item) => {
        const separator = item.separated ? <div className="menu-separator" role="separator" key={`${item.id}:sep`} /> : null;
        if (item.header) {
          return [
            separator,
            <div key={item.id} className="menu-heading" role="presentation" data-menu-id={item.id}>
              {item.label}
            </div>,
          ];
        }
        const hasChildren = Array.isArray(item.children);
        const open = hasChildren && openId === item.id;
        return [
          separator,
          <div key={item.id} className="menu-row">
            <button
              type="button"
              className={`menu-button${item.danger ? ' is-danger' : ''}${open ? ' is-open' : ''}`}
              role="menuitem"
              data-menu-id={item.id}
              disabled={item.disabled}
              aria-haspopup={hasChildren ? 'menu' : undefined}
              aria-expanded={hasChildren ? open : undefined}
              onPointerEnter={() => {
                if (hasChildren && !item.disabled && openId !== item.id) openSub(item.id, false);
              }}
              onClick={() => {
                if (hasChildren) {
                  if (open) {
                    setOpenId(null);
                    setFocusSub(false);
                  } else openSub(item.id, false);
                  return;
                }
                close();
                item.onSelect?.();
              }}
            >
              {item.icon ? <span className="menu-icon" aria-hidden="true">{item.icon}</span> : null}
              <span className="menu-text">
                <span className="menu-label">{item.label}</span>
                {item.hint ? <span className="menu-hint">{item.hint}</span> : null}
              </span>
              {hasChildren ? <span className="menu-arrow" aria-hidden="true">›</span> : null}
            </button>
            {open ? (
              <div className="menu-sub">
                <MenuList items={item.children ?? []} close={close} back={closeSub} autoFocus={focusSub} />
              </div>
            ) : null}
          </div>,
        ];
      })}
    </div>
  );
}
