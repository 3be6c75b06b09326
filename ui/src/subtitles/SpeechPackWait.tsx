// What the waiting tracks wait for while no speech recogniser is set up:
// the speech-recognition pack, with the action that installs it (the
// high-quality switch on, then the pack download, whose progress the pack
// row of the subtitle menu shows). A download first asks, with its size, as
// the translation pack's does; a download that failed shows its reason. The
// short form leaves out the help line.
import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { errorText, useI18n, type MessageValue } from '../i18n';
import { decodeCommandError } from '../i18n/errors';
import { coreApi } from '../ipc/api';
import { queryFamilies } from '../queryKeys';
import { formatBytes } from '../text';
import { combinedPack, packNamesText, useTranslationStatus, type TranslationStatus } from '../translation';

// The packs the install fetches: the speech pack with the translation pack,
// as once the high-quality switch is on.
export function speechInstallPack(status: TranslationStatus | undefined) {
  if (!status?.asr?.pack) return null;
  return combinedPack({ ...status, asr: { ...status.asr, enabled: true } });
}

export function SpeechPackWait({ short = false }: { short?: boolean }) {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const status = useTranslationStatus().data;
  const [asking, setAsking] = useState(false);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<MessageValue>(null);
  const running = useRef(false);
  const pack = speechInstallPack(status);

  const install = async () => {
    if (running.current) return;
    running.current = true;
    setAsking(false);
    setWorking(true);
    setError(null);
    try {
      await coreApi.setHighQualityAsr(true);
      await coreApi.downloadTranslationPack();
    } catch (failure) {
      setError(errorText(failure));
    }
    running.current = false;
    setWorking(false);
    await client.invalidateQueries({ queryKey: queryFamilies.translationStatus });
  };

  // A failed download stays failed in the status until the next one starts.
  const failed = error ?? (pack?.state === 'failed' ? pack.error ?? '' : null);
  const size = pack && pack.total_bytes > 0 ? formatBytes(pack.total_bytes) : null;
  // The packs the download fetches, each by its own name: the size is theirs.
  const names = status && pack ? packNamesText({ t }, status, pack.packs) : '';
  // A download failure names this pack once: a network failure's own
  // message names the download in general, so its detail is the reason.
  const failure = typeof failed === 'string' && failed ? decodeCommandError(failed) : null;
  const network =
    failure?.code === 'PACK_NETWORK' || failure?.code === 'PACK_NETWORK.mirror' ? failure.params?.detail : undefined;
  const reason =
    network !== undefined
      ? msg(typeof network === 'string' ? network : String(network))
      : failed
        ? msg(failed)
        : t('common.operationFailed');

  return (
    <span className={short ? 'speech-wait is-short' : 'speech-wait'} role="status">
      <span className="speech-wait-text">{t('speech.waiting')}</span>
      {short ? null : <span className="speech-wait-help">{t('speech.waitingHelp')}</span>}
      {asking ? (
        <span className="pack-ask" role="group">
          <span>{size && names ? t('speech.ask', { size, name: names }) : t('speech.askNoSize')}</span>
          <button type="button" className="pack-ask-yes" disabled={working} onClick={() => void install()}>
            {t('pack.cardAskYes')}
          </button>
          <button type="button" onClick={() => setAsking(false)}>
            {t('queue.cancelAsk')}
          </button>
        </span>
      ) : (
        <button type="button" disabled={working} onClick={() => (pack?.resumable ? void install() : setAsking(true))}>
          {t('speech.install')}
        </button>
      )}
      {failed !== null ? (
        <span className="speech-wait-error" role="alert">
          {t(failure?.code === 'PACK_NETWORK.mirror' ? 'speech.failedMirror' : 'speech.failed', { reason })}
        </span>
      ) : null}
    </span>
  );
}
