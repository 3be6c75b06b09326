// Messages, language choice and error display: one catalogue, one translator.
export { I18nProvider, prepareStartLocale, useI18n } from './I18nProvider';
export { LanguagePicker } from './LanguagePicker';
export { errorText } from './errors';
export { translate, type MessageLookup, type MessageValue, type Translator } from './translator';
export { LOCALES, LOCALE_NAMES, isLocale, type Locale } from './locales';
export type { MessageKey } from './catalogue';
export type { MessageParams } from './format';
