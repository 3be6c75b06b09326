// The settings: one scrolling page of five sections with an index that
// follows the scroll position.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { LanguagePicker, useI18n } from '../i18n';
import { shellBridge } from '../ipc/shell';
import { windowApi } from '../ipc/window';
import { queryKeys } from '../queryKeys';
import { DialogFrame, StoreSettingsSection } from '../storeFetch';
import { PackImportCard } from '../studio';
import { useViewStore, viewStore, type SettingsSection } from '../stores';
import { SubtitleSpeed } from '../subtitles';
import { TranslationSettings } from '../translation';
import { EraseDialog } from './EraseDialog';
import { openErase } from './eraseState';
import { LibraryMaintenance } from './LibraryMaintenance';
import { clearMaintenance } from './maintenanceState';
import { currentSection, SECTIONS } from './sections';
import './settings.css';
import { Icon } from '../icons';

function useSectionName() {
  const { t } = useI18n();
  return (section: SettingsSection): string => {
    switch (section) {
      case 'general':
        return t('settings.sectionGeneral');
      case 'subtitles':
        return t('settings.sectionSubtitles');
      case 'dlsite':
        return t('dl.settingsTitle');
      case 'library':
        return t('settings.sectionLibrary');
      default:
        return t('settings.sectionData');
    }
  };
}

function AppVersion() {
  const { t } = useI18n();
  const version = useQuery({
    queryKey: queryKeys.appVersion(),
    queryFn: () => windowApi.appVersion(),
    enabled: shellBridge() !== undefined,
    staleTime: Infinity,
  });
  const text = shellBridge() === undefined ? 'dev' : (version.data ?? '…');
  return (
    <p className="settings-version">
      {t('tools.version')} {text}
    </p>
  );
}

export function SettingsDialog() {
  const open = useViewStore((state) => state.settingsOpen);
  if (!open) return <EraseDialog />;
  return (
    <>
      <OpenSettings />
      <EraseDialog />
    </>
  );
}

function OpenSettings() {
  const { t } = useI18n();
  const name = useSectionName();
  const titleId = useId();
  const requested = useViewStore((state) => state.settingsSection);
  const [current, setCurrent] = useState<SettingsSection>(requested);
  const scrollRef = useRef<HTMLDivElement>(null);
  const sectionRefs = useRef(new Map<SettingsSection, HTMLElement>());

  const scrollTo = (section: SettingsSection) => {
    const area = scrollRef.current;
    const target = sectionRefs.current.get(section);
    if (!area || !target) return;
    area.scrollTop = target.offsetTop - area.offsetTop;
  };

  // On opening, move to the requested section once the page is laid out.
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      setCurrent(requested);
      scrollTo(requested);
    });
    return () => cancelAnimationFrame(frame);
    // Only when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The library section's notes and confirmation do not outlive the dialog.
  useEffect(() => clearMaintenance, []);

  const onScroll = () => {
    const area = scrollRef.current;
    if (!area) return;
    const top = area.getBoundingClientRect().top;
    const tops = SECTIONS.map((section) => {
      const element = sectionRefs.current.get(section);
      return element ? element.getBoundingClientRect().top - top : Number.POSITIVE_INFINITY;
    });
    setCurrent(
      currentSection({ scrollTop: area.scrollTop, clientHeight: area.clientHeight, scrollHeight: area.scrollHeight, tops }),
    );
  };

  const choose = (section: SettingsSection) => {
    setCurrent(section);
    viewStore.setState({ settingsSection: section });
    scrollTo(section);
  };

  const section = (id: SettingsSection, children: ReactNode) => (
    <section
      key={id}
      className="settings-section"
      data-section={id}
      aria-labelledby={`${titleId}-${id}`}
      ref={(element) => {
        if (element) sectionRefs.current.set(id, element);
        else sectionRefs.current.delete(id);
      }}
    >
      <h3 id={`${titleId}-${id}`}>{name(id)}</h3>
      {children}
    </section>
  );

  return (
    <DialogFrame labelledBy={titleId} busy={false} onClose={() => viewStore.getState().closeSettings()} className="settings-dialog">
      <header className="dialog-head">
        <h2 id={titleId}>{t('tools.menu')}</h2>
        <button
          type="button"
          className="dialog-close"
          aria-label={t('settings.close')}
          onClick={() => viewStore.getState().closeSettings()}
        >
          <Icon name="close" />
        </button>
      </header>
      <div className="settings-body">
        <nav className="settings-index" aria-label={t('tools.menu')}>
          {SECTIONS.map((id) => (
            <button key={id} type="button" aria-current={current === id ? 'true' : undefined} onClick={() => choose(id)}>
              {name(id)}
            </button>
          ))}
        </nav>
        <div className="settings-scroll" ref={scrollRef} onScroll={onScroll}>
          {section(
            'general',
            <>
              <LanguagePicker />
              <AppVersion />
              <h4>{t('settings.shortcutsTitle')}</h4>
              <p>{t('settings.shortcuts')}</p>
            </>,
          )}
          {section(
            'subtitles',
            <>
              <TranslationSettings open={current === 'subtitles'} />
              <h4>{t('settings.speedTitle')}</h4>
              <SubtitleSpeed />
              <PackImportCard />
            </>,
          )}
          {section('dlsite', <StoreSettingsSection open />)}
          {section('library', <LibraryMaintenance />)}
          {section(
            'data',
            <button type="button" className="danger" onClick={openErase}>
              {t('tools.eraseData')}
            </button>,
          )}
        </div>
      </div>
    </DialogFrame>
  );
}
