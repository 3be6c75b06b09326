// The selection bar's lookup button for the picked works.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useI18n } from '../i18n';
import { usePickStore } from '../stores';
import { Spinner } from './DialogFrame';
import { askStoreFetch } from './operations';

export function StoreSelectionButton() {
  const client = useQueryClient();
  const { t } = useI18n();
  const ids = usePickStore((state) => state.ids);
  const [working, setWorking] = useState(false);
  const click = async () => {
    setWorking(true);
    try {
      await askStoreFetch(client, ids);
    } finally {
      setWorking(false);
    }
  };
  return (
    <button type="button" className="store-selection-button" disabled={ids.length === 0 || working} onClick={() => void click()}>
      {working ? <Spinner /> : null}
      {t('dl.button', { count: ids.length })}
    </button>
  );
}
