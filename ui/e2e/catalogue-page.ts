// Browser side of the catalogue check: lists every main-catalogue key of one
// language on the page, each formatted with a value for every parameter its
// text names, and reads back what the page shows.
import { formatMessage, messageParameters } from '../src/i18n/format';
import type { Locale } from '../src/i18n/locales';
import { mainCatalogues } from '../src/i18n/main';

export interface ShownRow {
  key: string;
  shown: string;
}

export function render(locale: Locale, count: number): ShownRow[] {
  document.documentElement.lang = locale;
  const list = document.createElement('ol');
  for (const [key, text] of Object.entries(mainCatalogues[locale] as Record<string, string>)) {
    const params = Object.fromEntries([...messageParameters(text)].map((name) => [name, count]));
    const item = document.createElement('li');
    item.dataset.key = key;
    item.textContent = formatMessage(text, params, locale);
    list.append(item);
  }
  document.body.replaceChildren(list);
  return [...list.querySelectorAll('li')].map((item) => ({
    key: item.dataset.key ?? '',
    shown: item.innerText,
  }));
}
