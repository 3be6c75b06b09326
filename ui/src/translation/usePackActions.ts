// The pack actions, one at a time: an action asked for while another runs
// does nothing and reports false. Each failure's text is kept in `error`;
// after every action the status is loaded again (and awaited) and the
// transcripts are refreshed.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useMemo, useRef, useState } from 'react';
import { errorText, useI18n, type MessageValue } from '../i18n';
import { coreApi } from '../ipc/api';
import { queryFamilies } from '../queryKeys';

export interface PackActions {
  working: boolean;
  error: MessageValue;
  download(): Promise<boolean>;
  cancel(): Promise<boolean>;
  installFromFile(): Promise<boolean>;
  remove(): Promise<boolean>;
  setTargets(codes: string[]): Promise<boolean>;
  setEnabled(on: boolean): Promise<boolean>;
  setHighQuality(on: boolean): Promise<boolean>;
}

export function usePackActions(): PackActions {
  const client = useQueryClient();
  const { t } = useI18n();
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<MessageValue>(null);
  const running = useRef(false);

  const run = useCallback(
    async (command: () => Promise<unknown>): Promise<boolean> => {
      if (running.current) return false;
      running.current = true;
      setWorking(true);
      setError(null);
      let ok = true;
      try {
        await command();
      } catch (failure) {
        ok = false;
        setError(errorText(failure));
      }
      running.current = false;
      setWorking(false);
      await client.invalidateQueries({ queryKey: queryFamilies.translationStatus });
      void client.invalidateQueries({ queryKey: queryFamilies.transcript });
      return ok;
    },
    [client],
  );

  return useMemo(
    () => ({
      working,
      error,
      download: () => run(() => coreApi.downloadTranslationPack()),
      cancel: () => run(() => coreApi.cancelTranslationPack()),
      installFromFile: () => run(() => coreApi.installTranslationPack(t('translation.packDialogTitle'))),
      remove: () => run(() => coreApi.deleteTranslationPack()),
      setTargets: (codes: string[]) => run(() => coreApi.setTranslation({ targets: codes })),
      setEnabled: (on: boolean) => run(() => coreApi.setTranslation({ enabled: on })),
      setHighQuality: (on: boolean) => run(() => coreApi.setHighQualityAsr(on)),
    }),
    [working, error, run, t],
  );
}
