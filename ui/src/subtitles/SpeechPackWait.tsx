// What the waiting tracks wait for while no speech recogniser is set up:
// the speech-recognition pack, with the action that installs it (the
// high-quality switch on, then the pack download, whose progress the pack
// row of the subtitle menu shows). The short form leaves out the help line.
import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { errorText, useExtraMessages, useI18n, type MessageValue } from '../i18n';
import { coreApi } from '../ipc/api';
import { queryFamilies } from '../queryKeys';

export function SpeechPackWait({ short = false }: { short?: boolean }) {
  const x = useExtraMessages();
  const { msg } = useI18n();
  const client = useQueryClient();
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<MessageValue>(null);
  const running = useRef(false);

  const install = async () => {
    if (running.current) return;
    running.current = true;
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

  return (
    <span className={short ? 'speech-wait is-short' : 'speech-wait'} role="status">
      <span className="speech-wait-text">{x('speech.waiting')}</span>
      {short ? null : <span className="speech-wait-help">{x('speech.waitingHelp')}</span>}
      <button type="button" disabled={working} onClick={() => void install()}>
        {x('speech.install')}
      </button>
      {error ? (
        <span className="speech-wait-error" role="alert">
          {msg(error)}
        </span>
      ) : null}
    </span>
  );
}
