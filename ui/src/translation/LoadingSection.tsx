// A settings section before its first answer: its title and "Loading…",
// or the load's error.
import type { ReactNode } from 'react';
import { errorText, useI18n } from '../i18n';

export function LoadingSection({ className, title, error }: { className: string; title: ReactNode; error: unknown }) {
  const { t, msg } = useI18n();
  return (
    <section className={className}>
      {title}
      <p>{error ? msg(errorText(error)) : t('common.loading')}</p>
    </section>
  );
}
