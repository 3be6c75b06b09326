// The target-language select: one language, or one language together with
// English ("ja+en"); an unknown stored choice is kept as its own option.
import { useI18n } from '../i18n';
import type { TranslationLanguage } from './packs';

interface Option {
  value: string;
  label: string;
}

export function targetOptions(languages: readonly TranslationLanguage[], targets: readonly string[]): Option[] {
  const options: Option[] = languages.map((language) => ({ value: language.code, label: language.label }));
  const english = languages.find((language) => language.code === 'en');
  if (english) {
    for (const language of languages) {
      if (language.code === 'en') continue;
      options.push({ value: `${language.code}+en`, label: `${language.label} + ${english.label}` });
    }
  }
  const value = targets.join('+');
  if (!options.some((option) => option.value === value)) {
    const label = targets
      .map((code) => languages.find((language) => language.code === code)?.label ?? code)
      .join(' + ');
    options.push({ value, label });
  }
  return options;
}

export interface TargetSelectProps {
  languages: readonly TranslationLanguage[];
  targets: readonly string[];
  onChange(codes: string[]): void;
  label?: string;
  disabled?: boolean;
}

export function TargetSelect({ languages, targets, onChange, label, disabled }: TargetSelectProps) {
  const { t } = useI18n();
  const select = (
    <select
      className="pack-target"
      value={targets.join('+')}
      disabled={disabled}
      aria-label={label ? undefined : t('translation.target')}
      onChange={(event) => onChange(event.target.value.split('+'))}
    >
      {targetOptions(languages, targets).map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
  if (!label) return select;
  return (
    <label className="pack-target-label">
      <span>{label}</span>
      {select}
    </label>
  );
}
