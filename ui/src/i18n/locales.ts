// The interface languages, their own names, and the choice of the language
// at start from the stored choice and the system's preferred languages.

export const LOCALES = ['ko', 'ja', 'en', 'zh-Hans', 'zh-Hant'] as const;
export type Locale = (typeof LOCALES)[number];

// The base language: a main-catalogue key missing elsewhere falls back here.
export const BASE_LOCALE: Locale = 'ko';
export const DEFAULT_LOCALE: Locale = 'en';

// Each language by its own name, in the order the picker lists them.
export const LOCALE_NAMES: Readonly<Record<Locale, string>> = {
  ko: '한국어',
  ja: '日本語',
  en: 'English',
  'zh-Hans': '简体中文',
  'zh-Hant': '繁體中文',
};

export function isLocale(value: unknown): value is Locale {
  return typeof value === 'string' && (LOCALES as readonly string[]).includes(value);
}

// Maps one language tag ("zh_TW", " en-US ", "zh-Hant-HK") to an interface
// language, or null when its language is not one of ours.
export function mapLanguageTag(tag: string): Locale | null {
  const parts = tag.trim().toLowerCase().replace(/_/g, '-').split('-');
  const [first, ...rest] = parts;
  if (first === 'ko' || first === 'ja' || first === 'en') return first;
  if (first !== 'zh') return null;
  if (rest.includes('hant')) return 'zh-Hant';
  if (rest.includes('hans')) return 'zh-Hans';
  if (rest.some((part) => part === 'tw' || part === 'hk' || part === 'mo')) return 'zh-Hant';
  return 'zh-Hans';
}

// The stored choice when it is valid, else the first system language that
// maps, else English.
export function chooseLocale(stored: string | null, systemLanguages: readonly string[]): Locale {
  if (isLocale(stored)) return stored;
  for (const tag of systemLanguages) {
    if (typeof tag !== 'string') continue;
    const locale = mapLanguageTag(tag);
    if (locale) return locale;
  }
  return DEFAULT_LOCALE;
}

// The web view's preferred languages: its list, else its single language,
// else nothing.
export function systemLanguages(): string[] {
  if (typeof navigator === 'undefined') return [];
  const list = navigator.languages;
  if (list && list.length > 0) return [...list];
  return navigator.language ? [navigator.language] : [];
}
