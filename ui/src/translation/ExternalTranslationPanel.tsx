// The external translation service: provider preset, address, model and,
// for services that are not on this computer, an API key. The backend keeps
// the key in the system keyring and only ever says whether one is stored;
// the typed key lives in this panel's field state until it is sent, and is
// never put into the query cache, local storage or a log.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { errorText, useI18n, type MessageValue } from '../i18n';
import { coreApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';
import { LoadingSection } from './LoadingSection';
import type { ExternalPreset, ExternalTranslationConfig } from '../ipc/commands.generated';
export type { ExternalPreset, ExternalTranslationConfig };

export function ExternalTranslationPanel({ open }: { open: boolean }) {
  const { t } = useI18n();
  const query = useQuery({
    queryKey: queryKeys.externalTranslation(),
    queryFn: () => coreApi.externalTranslationConfig(),
    enabled: open,
  });
  const config = query.data;
  if (!config)
    return <LoadingSection className="external-translation" title={<h4>{t('extTrans.title')}</h4>} error={query.error} />;
  return <ExternalForm config={config} />;
}

interface DraftFieldProps {
  label: string;
  type: 'url' | 'text';
  value: string;
  placeholder: string;
  disabled: boolean;
  onChange(value: string): void;
}

function DraftField({ label, type, value, placeholder, disabled, onChange }: DraftFieldProps) {
  return (
    <label className="external-field">
      <span>{label}</span>
      <input
        type={type}
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        spellCheck={false}
        onChange={(event) => onChange(event.target.value)}
      />
    </label>
  );
}

function ExternalForm({ config }: { config: ExternalTranslationConfig }) {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const [provider, setProvider] = useState<string | null>(null);
  const [endpoint, setEndpoint] = useState<string | null>(null);
  const [model, setModel] = useState<string | null>(null);
  const [key, setKey] = useState('');
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<MessageValue>(null);
  const running = useRef(false);

  const presets = config.presets ?? [];
  const shownProvider = provider ?? config.provider;
  const preset = presets.find((item) => item.id === shownProvider) ?? presets[0];
  const shownEndpoint = endpoint ?? config.endpoint_url ?? '';
  const shownModel = model ?? config.model ?? '';

  const reload = () => client.refetchQueries({ queryKey: queryKeys.externalTranslation() });

  // One action at a time; the others are ignored while it runs.
  const run = async (action: () => Promise<unknown>, after?: () => void) => {
    if (running.current) return;
    running.current = true;
    setWorking(true);
    setError(null);
    try {
      await action();
      await reload();
      after?.();
    } catch (failure) {
      setError(errorText(failure));
    }
    running.current = false;
    setWorking(false);
  };

  const chooseProvider = (id: string) => {
    const chosen = presets.find((item) => item.id === id);
    setProvider(id);
    setEndpoint(chosen?.default_endpoint ?? '');
    setModel(chosen?.default_model ?? '');
  };

  const save = () => {
    const typed = key.trim();
    void run(
      () =>
        coreApi.setExternalTranslationEndpoint(
          shownProvider,
          shownEndpoint.trim(),
          shownModel.trim(),
          typed === '' ? null : typed,
        ),
      () => setKey(''),
    );
  };

  const forget = () => {
    setProvider(null);
    setEndpoint(null);
    setModel(null);
    setKey('');
    void run(() => coreApi.clearExternalTranslationEndpoint());
  };

  return (
    <section className="external-translation">
      <h4>{t('extTrans.title')}</h4>
      <p className="external-note">{t('extTrans.offlineNote')}</p>
      <label className="external-toggle">
        <input
          type="checkbox"
          checked={!!config.enabled}
          disabled={working || (!config.enabled && !config.has_endpoint)}
          onChange={(event) => {
            const on = event.target.checked;
            void run(() => coreApi.setExternalTranslationEnabled(on));
          }}
        />
        {t('extTrans.toggle')}
      </label>
      {config.notice_active ? (
        <p role="alert">{t(config.local ? 'extTrans.noticeLocal' : 'extTrans.notice')}</p>
      ) : null}
      <label className="external-field">
        <span>{t('extTrans.provider')}</span>
        <select value={preset?.id ?? ''} disabled={working} onChange={(event) => chooseProvider(event.target.value)}>
          {presets.map((item) => (
            <option key={item.id} value={item.id}>
              {item.label}
            </option>
          ))}
        </select>
      </label>
      <DraftField
        label={t('extTrans.endpoint')}
        type="url"
        value={shownEndpoint}
        placeholder={preset?.default_endpoint ?? ''}
        disabled={working}
        onChange={setEndpoint}
      />
      <DraftField
        label={t('extTrans.model')}
        type="text"
        value={shownModel}
        placeholder={preset?.default_model ?? ''}
        disabled={working}
        onChange={setModel}
      />
      {preset && !preset.local ? (
        <label className="external-field">
          <span>{t('extTrans.apiKey')}</span>
          <input
            type="password"
            autoComplete="off"
            spellCheck={false}
            value={key}
            placeholder={config.has_key ? t('extTrans.keyKept') : ''}
            disabled={working}
            onChange={(event) => setKey(event.target.value)}
          />
        </label>
      ) : null}
      <p className="external-note">{t('extTrans.keyStored')}</p>
      <div className="external-actions">
        <button type="button" disabled={working} onClick={save}>
          {t('extTrans.save')}
        </button>
        {config.has_endpoint ? (
          <button type="button" disabled={working} onClick={forget}>
            {t('extTrans.forget')}
          </button>
        ) : null}
      </div>
      <details>
        <summary>{t('extTrans.presetTitle')}</summary>
        <p className="external-instruction">{config.preset_instruction}</p>
      </details>
      {error ? (
        <p role="alert" className="pack-error">
          {msg(error)}
        </p>
      ) : null}
    </section>
  );
}
