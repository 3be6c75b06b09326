import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../ipc/testing';
import { I18nProvider, LanguagePicker, useI18n } from '.';
import { ja } from './main/ja';
import { ko } from './main/ko';
import { translate } from './translator';

const wrapper = ({ children }: { children: React.ReactNode }) => <I18nProvider>{children}</I18nProvider>;

function systemLanguages(languages: string[]) {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages);
}

describe('I18nProvider', () => {
  beforeEach(() => {
    localStorage.clear();
    systemLanguages(['en-US']);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    delete window.__CORVALE_SHELL__;
  });

  it('is required by useI18n', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useI18n())).toThrow('useI18n needs <I18nProvider>');
  });

  it('starts from a valid stored language, else the system', () => {
    localStorage.setItem('ui.locale', 'zh-Hant');
    expect(renderHook(() => useI18n(), { wrapper }).result.current.locale).toBe('zh-Hant');
    localStorage.setItem('ui.locale', 'de');
    systemLanguages(['fr-FR', 'ja-JP']);
    expect(renderHook(() => useI18n(), { wrapper }).result.current.locale).toBe('ja');
  });

  // The first layout then picks the language's fonts: a change after it
  // would lay the whole page out again.
  it('gives the document its language before the first render of the page', () => {
    document.documentElement.lang = 'ko';
    systemLanguages(['ja-JP']);
    const seen: string[] = [];
    function Page() {
      seen.push(document.documentElement.lang);
      return null;
    }
    render(
      <I18nProvider>
        <Page />
      </I18nProvider>,
    );
    expect(seen[0]).toBe('ja');
  });

  it('stores a new language before switching, and shows it on the document', () => {
    const { result } = renderHook(() => useI18n(), { wrapper });
    let storedWhenRendered: string | null = null;
    act(() => {
      result.current.setLocale('ko');
      storedWhenRendered = localStorage.getItem('ui.locale');
    });
    expect(storedWhenRendered).toBe('ko');
    expect(result.current.locale).toBe('ko');
    expect(result.current.t('tools.language')).toBe(ko['tools.language']);
    expect(document.documentElement.lang).toBe('ko');
    expect(document.title).toBe('Quillory');
  });

  it('sets the window title inside the shell and ignores its failure', async () => {
    const shell = installFakeShell();
    const { result } = renderHook(() => useI18n(), { wrapper });
    const titles = () => shell.calls.filter((c) => c.command === 'plugin:window|set_title');
    expect(titles().map((c) => c.args)).toEqual([{ value: 'Quillory' }]);
    await act(async () => titles()[0].reject('window_unavailable'));
    act(() => result.current.setLocale('ja'));
    expect(titles()).toHaveLength(2);
    expect(result.current.locale).toBe('ja');
  });

  it('works with a storage that throws on every call', () => {
    const broken = () => {
      throw new DOMException('denied', 'SecurityError');
    };
    localStorage.setItem('ui.locale', 'ja');
    const throwing = { getItem: broken, setItem: broken, removeItem: broken, clear: broken, key: broken, length: 0 };
    const access = vi.spyOn(window, 'localStorage', 'get').mockReturnValue(throwing as unknown as Storage);
    systemLanguages(['zh-TW']);
    const { result } = renderHook(() => useI18n(), { wrapper });
    expect(result.current.locale).toBe('zh-Hant');
    act(() => result.current.setLocale('en'));
    expect(result.current.locale).toBe('en');
    // The whole storage object can be refused too.
    access.mockImplementation(broken);
    systemLanguages(['ko']);
    expect(renderHook(() => useI18n(), { wrapper }).result.current.locale).toBe('ko');
  });

  it('translates keys, message values and rich texts', () => {
    const { result } = renderHook(() => useI18n(), { wrapper });
    const { t, msg, rich } = result.current;
    expect(t('shell.itemCount', { count: 1234 })).toBe('1,234 items');
    expect(t('code.PACK_NETWORK', { detail: 'REVISION_CONFLICT' })).toBe(
      'Subtitle pack download failed · Item changed · try again',
    );
    expect(t('missing.key' as never)).toBe('missing.key');
    expect(msg(null)).toBe('');
    expect(msg(undefined)).toBe('');
    expect(msg('REVISION_CONFLICT')).toBe('Item changed · try again');
    expect(msg({ key: 'shell.itemCount', params: { count: 1 } })).toBe('1 item');
    render(<p data-testid="rich">{rich('code.PACK_NETWORK', { detail: <b>bold</b> })}</p>);
    expect(screen.getByTestId('rich').innerHTML).toBe('Subtitle pack download failed · <b>bold</b>');
    expect(rich('code.PACK_NETWORK', {})).toEqual(['Subtitle pack download failed · ', '{detail}']);
  });

  it('falls back to Korean for a key missing in the current language', async () => {
    const en = (await import('./main')).mainCatalogues.en as Record<string, string>;
    const saved = en['tools.language'];
    delete en['tools.language'];
    try {
      const { result } = renderHook(() => useI18n(), { wrapper });
      expect(result.current.t('tools.language')).toBe(ko['tools.language']);
    } finally {
      en['tools.language'] = saved;
    }
  });

  it('serves the second maps through the same translator, Chinese by script', () => {
    const { result } = renderHook(() => useI18n(), { wrapper });
    expect(result.current.t('shelf.count', { works: 2, shelves: 1 })).toBe('2 works · 1 shelf');
    expect(result.current.t('shelf.count', { works: 1, shelves: 0 })).toBe('1 work · 0 shelves');
    act(() => result.current.setLocale('zh-Hans'));
    expect(result.current.t('menu.open')).toBe('打开');
    expect(translate('zh-Hant', 'menu.open')).toBe('開啟');
    expect(translate('zh-Hant', 'source.dlsite')).toBe('DLsite');
    // Only the parameters detail, error and code are read as error texts.
    expect(translate('en', 'st.saved', { path: 'REVISION_CONFLICT' })).toBe('Saved: REVISION_CONFLICT');
  });
});

describe('LanguagePicker', () => {
  beforeEach(() => {
    localStorage.clear();
    systemLanguages(['en']);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it('lists the five languages by their own names and switches on change', () => {
    render(<LanguagePicker />, { wrapper });
    const select = screen.getByLabelText('Language') as HTMLSelectElement;
    const options = [...select.options].map((o) => [o.value, o.textContent]);
    expect(options).toEqual([
      ['ko', '한국어'],
      ['ja', '日本語'],
      ['en', 'English'],
      ['zh-Hans', '简体中文'],
      ['zh-Hant', '繁體中文'],
    ]);
    expect(select.value).toBe('en');
    fireEvent.change(select, { target: { value: 'ja' } });
    expect(localStorage.getItem('ui.locale')).toBe('ja');
    expect((screen.getByLabelText(ja['tools.language']) as HTMLSelectElement).value).toBe('ja');
  });
});
