// The button that starts a lookup, for all works or for the given ones.
// While lookups run or a batch is paused it opens the metadata fill panel.
import { useQueryClient } from '@tanstack/react-query';
import { useI18n } from '../i18n';
import { viewStore } from '../stores';
import { Spinner } from './DialogFrame';
import { askStoreFetch } from './operations';
import { useStoreFetchState } from './state';
import { useStoreProgress } from './statusLine';

export interface StoreFetchButtonProps {
  disabled?: boolean;
  className?: string;
  workIds?: readonly number[];
  // Called as the click starts its action (a menu holding the button closes).
  onStart?: () => void;
}

export function StoreFetchButton({ disabled = false, className, workIds, onStart }: StoreFetchButtonProps) {
  const client = useQueryClient();
  const { t } = useI18n();
  const collecting = useStoreFetchState((state) => state.collecting !== null);
  const paused = useStoreFetchState((state) => !!state.batch?.paused);
  const progress = useStoreProgress();
  const some = workIds !== undefined && workIds.length > 0;
  const label = collecting
    ? t('metadata.working')
    : progress
      ? t('storeFetch.progress', { ...progress })
      : some
        ? t('dl.button', { count: workIds.length })
        : t('metadata.button');
  const click = () => {
    onStart?.();
    if (progress || paused) viewStore.getState().openToolPage('fill');
    else void askStoreFetch(client, some ? workIds : null);
  };
  return (
    <button
      type="button"
      className={`store-fetch-button ${className ?? ''}`}
      disabled={disabled || collecting}
      aria-busy={collecting}
      title={t('storeFetch.sourceHint')}
      onClick={click}
    >
      {collecting || progress ? <Spinner /> : null}
      {label}
    </button>
  );
}
