// Messages, language choice and error display.
export { I18nProvider, useExtraMessages, useI18n } from './I18nProvider';
export { LanguagePicker } from './LanguagePicker';
export { errorText } from './errors';
export { extraMessages, type ExtraTranslator, type MessageValue, type Translator } from './translator';
export { LOCALES, LOCALE_NAMES, isLocale, type Locale } from './locales';
export type { MainKey } from './main';
export type { ExtraKey } from './extra';
export type { MessageParams } from './format';
