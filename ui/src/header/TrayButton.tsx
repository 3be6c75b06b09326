// Hides the window to the tray, offered only while the shell reports a
// registered tray item: without one a hidden window could not come back.
import { useQuery } from '@tanstack/react-query';
import { useHeaderWords } from '../i18n/headerWords';
import { shellBridge } from '../ipc/shell';
import { windowApi } from '../ipc/window';
import { queryKeys } from '../queryKeys';

export const TRAY_POLL_MS = 10_000;

export function TrayButton() {
  const h = useHeaderWords();
  const tray = useQuery({
    queryKey: queryKeys.windowTray(),
    queryFn: () => windowApi.hasTray(),
    enabled: shellBridge() !== undefined,
    retry: false,
    refetchInterval: TRAY_POLL_MS,
  });
  if (tray.data !== true) return null;
  return (
    <button type="button" className="header-tray" onClick={() => void windowApi.hide().catch(() => {})}>
      {h('tray')}
    </button>
  );
}
