// The header's library options: view mode, sort, work type, the hint to
// fetch store information, all-ages and reset.
import { useId } from 'react';
import { useI18n } from '../i18n';
import { WORK_SORTS, type WorkSort } from '../storage/keys';
import { useViewStore, viewStore } from '../stores';
import { useLibraryOptions } from './optionState';
import { filesForced } from './title';
import { usePopover } from './usePopover';
import { typeOptions, useWorkTypes } from './workTypes';

export function LibraryOptions() {
  const { t, msg } = useI18n();
  const ids = { sort: useId(), type: useId() };
  const { open, setOpen, rootRef } = usePopover();
  const options = useLibraryOptions();
  const forced = useViewStore(filesForced);
  const viewMode = useViewStore((state) => state.viewMode);
  const types = useWorkTypes(open);
  const listed = types.data ?? [];
  const worksView = viewMode === 'work' && !forced;

  return (
    <div className="header-popover library-options" ref={rootRef}>
      <button type="button" aria-expanded={open} aria-haspopup="true" onClick={() => setOpen(!open)}>
        {t('header.view')}
        {options.changed > 0 ? <span className="header-badge">{options.changed}</span> : null}
      </button>
      {open ? (
        <div className="header-popover-panel" role="group" aria-label={t('header.view')}>
          {forced ? null : (
            <fieldset className="options-view">
              <legend>{t('shell.viewMode')}</legend>
              {(['work', 'files'] as const).map((mode) => (
                <button
                  key={mode}
                  type="button"
                  aria-pressed={viewMode === mode}
                  onClick={() => viewStore.getState().setViewMode(mode)}
                >
                  {t(mode === 'work' ? 'shell.byWork' : 'shell.allFiles')}
                </button>
              ))}
            </fieldset>
          )}
          <label htmlFor={ids.sort}>{t('opts.sort')}</label>
          <select
            id={ids.sort}
            value={options.sort}
            disabled={!worksView}
            onChange={(event) => viewStore.getState().setWorkSort(event.target.value as WorkSort)}
          >
            {WORK_SORTS.map((sort) => (
              <option key={sort} value={sort}>
                {t(`opts.sort.${sort}`)}
              </option>
            ))}
          </select>
          {types.isError ? null : (
            <>
              <label htmlFor={ids.type}>{t('opts.type')}</label>
              <select
                id={ids.type}
                value={options.type ?? ''}
                disabled={!worksView || (listed.length === 0 && options.type === null)}
                onChange={(event) => viewStore.getState().setWorkType(event.target.value || null)}
              >
                <option value="">{t('opts.typeAll')}</option>
                {typeOptions(listed, options.type).map((option) => (
                  <option key={option.value} value={option.value}>
                    {option.text}
                  </option>
                ))}
              </select>
            </>
          )}
          {listed.length === 0 || options.sort !== 'added' ? (
            <p className="options-hint">
              {t('opts.fetchHint')}{' '}
              <button
                type="button"
                className="link-button"
                onClick={() => {
                  setOpen(false);
                  viewStore.getState().openToolPage('fill');
                }}
              >
                {t('opts.fetchLink')}
              </button>
            </p>
          ) : null}
          <label className="options-all-ages">
            <input
              type="checkbox"
              checked={options.allAges}
              disabled={options.saving || !options.settingsLoaded}
              onChange={(event) => void options.setAllAges(event.target.checked)}
            />
            {t('opts.allAges')}
          </label>
          <button type="button" onClick={options.reset}>
            {t('opts.reset')}
          </button>
          {options.error ? (
            <p role="alert" className="options-error">
              {msg(options.error)}
            </p>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
