// A labelled select of the interface languages, each under its own name.
import { useId } from 'react';
import { useI18n } from './I18nProvider';
import { isLocale, LOCALE_NAMES, LOCALES } from './locales';

export function LanguagePicker() {
  const { locale, t, setLocale } = useI18n();
  const id = useId();
  return (
    <div className="language-picker">
      <label htmlFor={id}>{t('tools.language')}</label>
      <select
        id={id}
        value={locale}
        onChange={(event) => {
          if (isLocale(event.target.value)) setLocale(event.target.value);
        }}
      >
        {LOCALES.map((code) => (
          <option key={code} value={code} lang={code}>
            {LOCALE_NAMES[code]}
          </option>
        ))}
      </select>
    </div>
  );
}
