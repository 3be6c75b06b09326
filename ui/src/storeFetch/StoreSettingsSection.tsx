// The store section of the settings dialog: consent with its withdrawal,
// a lookup button and the genre-tag setting.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { type MessageKey, useI18n } from '../i18n';
import { ConfirmDialog } from './ConfirmDialog';
import { saveStoreSettings } from './operations';
import { useStoreSettings } from './queries';
import type { StoreSettings } from './records';
import { ConsentRow, LastResultLine } from './StoreCard';
import { StoreFetchButton } from './StoreFetchButton';

type Asking = 'withdraw' | 'genresOff' | null;

// The two changes that are confirmed first, with their texts.
const CONFIRMS: Record<NonNullable<Asking>, { title: MessageKey; confirmLabel: MessageKey; change: Partial<StoreSettings> }> = {
  withdraw: { title: 'dl.withdrawAsk', confirmLabel: 'dl.withdrawYes', change: { consented: false } },
  genresOff: { title: 'dl.genresOffAsk', confirmLabel: 'dl.genresOffYes', change: { genres: false } },
};

export function StoreSettingsSection({ open }: { open: boolean }) {
  const { t } = useI18n();
  const client = useQueryClient();
  const settings = useStoreSettings(open);
  const [asking, setAsking] = useState<Asking>(null);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState(false);

  const save = async (partial: Partial<StoreSettings>) => {
    setSaving(true);
    setSaveError(false);
    try {
      await saveStoreSettings(client, partial);
    } catch {
      setSaveError(true);
    } finally {
      setSaving(false);
    }
  };
  const confirmAnd = (partial: Partial<StoreSettings>) => async () => {
    await save(partial);
    setAsking(null);
  };

  return (
    // The settings dialog's section heading names it; no second title here.
    <section className="store-settings" aria-label={t('dl.settingsTitle')}>
      <p className="store-note">{t('dl.settingsLead')}</p>
      <ConsentRow enabled={open}>
        <button type="button" className="link-button" onClick={() => setAsking('withdraw')}>
          {t('dl.withdraw')}
        </button>
      </ConsentRow>
      <StoreFetchButton />
      <label className="store-check">
        <input
          type="checkbox"
          checked={settings.data?.genres ?? false}
          disabled={saving || !settings.data}
          onChange={(event) => {
            if (event.target.checked) void save({ genres: true });
            else setAsking('genresOff');
          }}
        />
        {t('dl.genresSetting')}
      </label>
      <p className="store-note">{t('dl.pace')}</p>
      <LastResultLine />
      {settings.isError ? <p role="alert">{t('dl.readError')}</p> : null}
      {saveError ? <p role="alert">{t('dl.saveError')}</p> : null}
      {asking ? (
        <ConfirmDialog
          key={asking}
          title={t(CONFIRMS[asking].title)}
          confirmLabel={t(CONFIRMS[asking].confirmLabel)}
          cancelLabel={t('dl.cancel')}
          onConfirm={confirmAnd(CONFIRMS[asking].change)}
          onCancel={() => setAsking(null)}
        />
      ) : null}
    </section>
  );
}
