// The confirmation before the remaining lookups are dropped.
import { useQueryClient } from '@tanstack/react-query';
import { useI18n } from '../i18n';
import { ConfirmDialog } from './ConfirmDialog';
import { stopStoreBatch } from './operations';
import { useStoreStatus } from './queries';
import { storeFetchState, useStoreFetchState } from './state';

export function StoreStopDialog() {
  const stopAsk = useStoreFetchState((state) => state.stopAsk);
  const batch = useStoreFetchState((state) => state.batch);
  const status = useStoreStatus().data;
  const client = useQueryClient();
  const { t } = useI18n();
  if (!stopAsk) return null;
  const left = batch?.paused ? batch.left : Math.max(0, (status?.total ?? 0) - (status?.done ?? 0));
  return (
    <ConfirmDialog
      title={t('dl.stopAsk', { count: left })}
      confirmLabel={t('dl.stopYes')}
      cancelLabel={t('dl.cancel')}
      onConfirm={() => stopStoreBatch(client)}
      onCancel={() => storeFetchState.setState({ stopAsk: false })}
    />
  );
}
