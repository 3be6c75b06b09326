// Hides the window to the tray, offered only while the shell reports a
// registered tray item: without one a hidden window could not come back.
import { useQuery } from '@tanstack/react-query';
import { shellBridge } from '../ipc/shell';
import { windowApi } from '../ipc/window';
import { queryKeys } from '../queryKeys';
import { useI18n } from '../i18n';

export const TRAY_POLL_MS = 10_000;

export function TrayButton() {
  const { t } = useI18n();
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
      {t('header.tray')}
    </button>
  );
}
