// The players' full-screen switch for the main window.
import { useI18n } from '../i18n';
import type { WindowFullscreen } from './useWindowFullscreen';
import { Icon } from '../icons';

export function FullscreenButton({ fullscreen }: { fullscreen: WindowFullscreen }) {
  const { t } = useI18n();
  return (
    <button
      type="button"
      aria-pressed={fullscreen.on}
      aria-label={t(fullscreen.on ? 'player.exitFullscreen' : 'player.fullscreen')}
      onClick={fullscreen.toggle}
    >
      <Icon name={fullscreen.on ? 'exitFullscreen' : 'fullscreen'} />
    </button>
  );
}
