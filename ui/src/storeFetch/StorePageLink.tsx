// A link button to a work's store page. After the address was copied a
// hint shows for a while; when nothing worked the address itself shows.
import { useEffect, useState } from 'react';
import { useI18n } from '../i18n';
import { openStorePage, storePageAddress } from './storePage';

export const COPIED_SHOWN_MS = 5_000;

export function StorePageLink({ code, label }: { code: string; label?: string }) {
  const { t } = useI18n();
  const [shown, setShown] = useState<'copied' | 'shown' | null>(null);

  useEffect(() => {
    if (shown !== 'copied') return undefined;
    const timer = setTimeout(() => setShown(null), COPIED_SHOWN_MS);
    return () => clearTimeout(timer);
  }, [shown]);

  const click = async () => {
    const outcome = await openStorePage(code);
    setShown(outcome === 'copied' ? 'copied' : outcome === 'failed' ? 'shown' : null);
  };
  return (
    <span className="store-page-link">
      <button type="button" className="link-button" onClick={() => void click()}>
        {label ?? t('dl.open')}
      </button>
      {shown === 'copied' ? <span role="status">{t('dl.copied')}</span> : null}
      {shown === 'shown' ? <code className="store-page-address">{storePageAddress(code)}</code> : null}
    </span>
  );
}
