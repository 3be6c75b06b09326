// The first screen of an empty library: a drop zone with the two choose
// buttons, the three steps of how it works and a note.
import { Fragment } from 'react';
import { useI18n, type MessageKey } from '../i18n';
import { AddFolderIcon } from './icons';
import { splitSentences } from './sentences';

export interface EmptyStateProps {
  onChoose: () => void;
  onChooseFiles: () => void;
  busy: boolean;
  onCancel?: () => void;
}

const STEPS: readonly (readonly [MessageKey, MessageKey])[] = [
  ['empty.step1', 'empty.step1Text'],
  ['empty.step2', 'empty.step2Text'],
  ['empty.step3', 'empty.step3Text'],
];

export function EmptyState({ onChoose, onChooseFiles, busy, onCancel }: EmptyStateProps) {
  const { t } = useI18n();
  return (
    <section className="empty-state">
      <div className="empty-drop">
        <AddFolderIcon size={48} />
        <h2>{t('empty.title')}</h2>
        <p className="empty-body">
          {splitSentences(t('empty.body')).map((sentence, index) => (
            <Fragment key={index}>
              {sentence.spaced ? ' ' : null}
              <span className="empty-sentence">{sentence.text}</span>
            </Fragment>
          ))}
        </p>
        <div className="empty-actions">
          <button type="button" className="is-primary" disabled={busy} onClick={onChoose}>
            {busy ? t('empty.opening') : t('common.chooseFolder')}
          </button>
          <button type="button" disabled={busy} onClick={onChooseFiles}>
            {t('empty.chooseFiles')}
          </button>
          {onCancel ? (
            <button type="button" onClick={onCancel}>
              {t('shell.cancelAdd')}
            </button>
          ) : null}
        </div>
      </div>
      <ol className="empty-steps" aria-label={t('empty.stepsLabel')}>
        {STEPS.map(([title, text]) => (
          <li key={title}>
            <strong>{t(title)}</strong>
            <span>{t(text)}</span>
          </li>
        ))}
      </ol>
      <p className="empty-note">{t('empty.note')}</p>
    </section>
  );
}
