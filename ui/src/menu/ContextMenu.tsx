// The window's one context menu, drawn while the store has a position.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { MenuList } from './MenuList';
import { useContextMenuState, type MenuItem, type MenuPoint } from './contextMenuState';
import './menu.css';

// The menu keeps this distance from every window edge.
export const MENU_EDGE_PX = 8;

export function clampMenu(at: MenuPoint, width: number, height: number, windowWidth: number, windowHeight: number): MenuPoint {
  return {
    x: Math.max(MENU_EDGE_PX, Math.min(at.x, windowWidth - width - MENU_EDGE_PX)),
    y: Math.max(MENU_EDGE_PX, Math.min(at.y, windowHeight - height - MENU_EDGE_PX)),
  };
}

export function ContextMenu() {
  const at = useContextMenuState((state) => state.at);
  const items = useContextMenuState((state) => state.items);
  const serial = useContextMenuState((state) => state.serial);
  const close = useContextMenuState((state) => state.close);
  if (!at) return null;
  return <MenuPanel key={serial} at={at} items={items} close={close} />;
}

function MenuPanel({ at, items, close }: { at: MenuPoint; items: MenuItem[]; close: () => void }) {
  const panelRef = useRef<HTMLDivElement>(null);

  // Placed before the first paint and again whenever the menu's size
  // changes (a submenu opening, late fonts).
  useLayoutEffect(() => {
    const panel = panelRef.current;
    if (!panel) return;
    const place = () => {
      const spot = clampMenu(at, panel.offsetWidth, panel.offsetHeight, window.innerWidth, window.innerHeight);
      panel.style.left = `${spot.x}px`;
      panel.style.top = `${spot.y}px`;
    };
    place();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(place);
    observer.observe(panel);
    return () => observer.disconnect();
  }, [at]);

  useEffect(() => {
    const panel = panelRef.current;
    // Caught before any other handler, so a press elsewhere first closes
    // the menu and then does what it does.
    const onPress = (event: Event) => {
      if (panel && event.target instanceof Node && panel.contains(event.target)) return;
      close();
    };
    // Only an Escape that nothing else handled closes the menu.
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented) close();
    };
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('mousedown', onPress, true);
    window.addEventListener('keydown', onKey);
    window.addEventListener('blur', close);
    window.addEventListener('resize', close);
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('blur', close);
      window.removeEventListener('resize', close);
    };
  }, [close]);

  return (
    <div
      ref={panelRef}
      className="context-menu"
      style={{ left: at.x, top: at.y }}
      onContextMenu={(event) => event.preventDefault()}
    >
      <MenuList items={items} close={close} autoFocus />
    </div>
  );
}
