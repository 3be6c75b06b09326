// Holds the interface language for the life of the page and hands the
// translator to every view.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { shellBridge } from '../ipc/shell';
import { windowApi } from '../ipc/window';
import { PRODUCT_TITLE } from '../product';
import { storedLocale } from '../storage/keys';
import { prepareFormats } from './format';
import { chooseLocale, isLocale, systemLanguages, type Locale } from './locales';
import { createTranslator, type Translator } from './translator';

const I18nContext = createContext<Translator | null>(null);

// The language at start: the stored choice, else the system's.
export function startLocale(): Locale {
  return chooseLocale(storedLocale.read(), systemLanguages());
}

// Readies the start's language ahead of the first render: its number
// format and plural rules (the first of each loads the locale's data).
export function prepareStartLocale(): void {
  prepareFormats(startLocale());
}

// The start's language is the document's before the first render, so the
// first layout already picks that language's fonts: a change of the root's
// language after it lays the whole page out again and finds its fonts anew.
function firstLocale(): Locale {
  const locale = startLocale();
  document.documentElement.lang = locale;
  return locale;
}

function showLanguage(locale: Locale): void {
  if (document.documentElement.lang !== locale) document.documentElement.lang = locale;
  document.title = PRODUCT_TITLE;
  if (!shellBridge()) return;
  try {
    windowApi.setTitle(PRODUCT_TITLE).catch(() => {});
  } catch {
    // the window keeps its title
  }
}

export function I18nProvider({ children }: { children: ReactNode }) {
  const [locale, setLocaleState] = useState<Locale>(firstLocale);

  const setLocale = useCallback((next: Locale) => {
    if (!isLocale(next)) return;
    storedLocale.write(next);
    setLocaleState(next);
  }, []);

  useEffect(() => showLanguage(locale), [locale]);

  const translator = useMemo(() => createTranslator(locale, setLocale), [locale, setLocale]);
  return <I18nContext.Provider value={translator}>{children}</I18nContext.Provider>;
}

export function useI18n(): Translator {
  const translator = useContext(I18nContext);
  if (!translator) throw new Error('useI18n needs <I18nProvider>');
  return translator;
}
