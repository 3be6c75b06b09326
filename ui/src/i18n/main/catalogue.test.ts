import { describe, expect, it } from 'vitest';
import { catalogues } from '../catalogue';
import { decodeErrorText } from '../errors';
import { extraCatalogues } from '../extra';
import { formatMessage, messageParameters, messageSyntaxError } from '../format';
import { LOCALES, type Locale } from '../locales';
import { mainCatalogues } from '.';
import { ERROR_CODES, KOREAN_SCENE_NAMES, MAIN_GROUPS, QUOTED_ENGLISH } from './expected';

const expectedKeys = [
  ...MAIN_GROUPS.flatMap(([group, names]) => names.map((name) => `${group}.${name}`)),
  ...ERROR_CODES.map((code) => `code.${code}`),
];

function text(locale: Locale, key: string): string | undefined {
  const map = mainCatalogues[locale] as Readonly<Record<string, string>>;
  return Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;
}

function sorted(names: Iterable<string>): string[] {
  return [...names].sort();
}

describe('main catalogue contents', () => {
  it('holds exactly the listed keys, non-empty, in every language', () => {
    expect(expectedKeys).toHaveLength(831);
    expect(new Set(expectedKeys).size).toBe(831);
    for (const locale of LOCALES) {
      const keys = Object.keys(mainCatalogues[locale]);
      expect(sorted(keys), locale).toEqual(sorted(expectedKeys));
      const blank = keys.filter((key) => !text(locale, key)?.trim());
      expect(blank, locale).toEqual([]);
    }
  });

  it('shares no key with the second catalogue', () => {
    const extraKeys = new Set(LOCALES.flatMap((locale) => Object.keys(extraCatalogues[locale])));
    expect(expectedKeys.filter((key) => extraKeys.has(key))).toEqual([]);
  });

  it('uses the same parameters in every language, and every text parses', () => {
    const mismatched: string[] = [];
    const malformed: string[] = [];
    for (const key of expectedKeys) {
      const english = sorted(messageParameters(text('en', key) ?? ''));
      for (const locale of LOCALES) {
        const value = text(locale, key) ?? '';
        const problem = messageSyntaxError(value);
        if (problem) malformed.push(`${locale} ${key}: ${problem}`);
        const names = sorted(messageParameters(value));
        if (names.join() !== english.join())
          mismatched.push(`${locale} ${key}: ${names.join()} vs en ${english.join()}`);
      }
    }
    expect(malformed).toEqual([]);
    expect(mismatched).toEqual([]);
  });

  it('fills every parameter it names, leaving no brace behind', () => {
    const leftovers: string[] = [];
    for (const key of expectedKeys) {
      for (const locale of LOCALES) {
        const value = text(locale, key) ?? '';
        const params = Object.fromEntries(
          [...messageParameters(value)].map((name, index) => [name, index + 2]),
        );
        const shown = formatMessage(value, params, locale);
        if (/[{}#]/.test(shown)) leftovers.push(`${locale} ${key}: ${shown}`);
      }
    }
    expect(leftovers).toEqual([]);
  });

  it('shows the specified English texts exactly', () => {
    const differing = Object.entries(QUOTED_ENGLISH)
      .filter(([key, english]) => text('en', key) !== english)
      .map(([key, english]) => `${key}: ${JSON.stringify(text('en', key))} != ${JSON.stringify(english)}`);
    expect(differing).toEqual([]);
  });

  it('names the scene tags as they are stored in Korean', () => {
    for (const [scene, name] of Object.entries(KOREAN_SCENE_NAMES))
      expect(text('ko', `tag.semantic.${scene}`)).toBe(name);
  });

  it('writes English counts with plural choices and the others with "other" only', () => {
    expect(formatMessage(text('en', 'shell.removeOffline')!, { count: 1 }, 'en')).toBe(
      'Remove 1 missing folder',
    );
    expect(formatMessage(text('en', 'select.doneHide')!, { count: 1234 }, 'en')).toBe(
      'Removed 1,234 works from library',
    );
    const choice = /\{\w+, plural,((?:\s*(?:=\d+|zero|one|two|few|many|other)\s*\{[^{}]*\})+)\s*\}/g;
    const stray: string[] = [];
    for (const locale of ['ko', 'ja', 'zh-Hans', 'zh-Hant'] as const) {
      for (const key of expectedKeys) {
        for (const match of (text(locale, key) ?? '').matchAll(choice)) {
          if (/\b(?:zero|one|two|few|many)\s*\{/.test(match[1])) stray.push(`${locale} ${key}`);
        }
      }
    }
    expect(stray).toEqual([]);
  });

  it('keeps Simplified and Traditional Chinese apart', () => {
    // Characters that exist in only one of the two scripts.
    const simplifiedOnly = '这设载视频识别译删扫们请无关开库过录时间应页还单选择编项条处动档连线网图画转写导记实现备数标签题语说话闭启显隐夹发复续资讯络';
    const traditionalOnly = '這設載視頻識別譯刪掃們請無關開庫過錄時間應頁還單選擇編項條處動檔連線網圖畫轉寫導記實現備數標籤題語說話閉啟顯隱夾發複續資訊絡';
    const wrong: string[] = [];
    for (const key of expectedKeys) {
      for (const char of text('zh-Hant', key) ?? '')
        if (simplifiedOnly.includes(char)) wrong.push(`zh-Hant ${key}: ${char}`);
      for (const char of text('zh-Hans', key) ?? '')
        if (traditionalOnly.includes(char)) wrong.push(`zh-Hans ${key}: ${char}`);
    }
    expect(wrong).toEqual([]);
  });
});

describe('error codes', () => {
  it('decodes every listed code to its own message in every language', () => {
    for (const locale of LOCALES) {
      const failed = text(locale, 'common.operationFailed');
      for (const code of ERROR_CODES) {
        const shown = decodeErrorText(code, locale);
        expect(shown, `${locale} ${code}`).not.toBe(failed);
        expect(shown, `${locale} ${code}`).toBe(formatMessage(text(locale, `code.${code}`)!, {}, locale));
      }
    }
  });

  it('fills the parameters the backend sends', () => {
    const en = (value: string) => decodeErrorText(value, 'en');
    expect(en('exclude_pattern_error {"error":"missing )","pattern":"(a"}')).toBe(
      "Skip pattern '(a' invalid: Operation failed",
    );
    expect(en('filename_field_unknown {"field":"{artist}"}')).toBe('Unknown field {artist}');
    expect(en('EXTERNAL_OPEN {"status":"exit code: 1"}')).toBe("Couldn't open browser (status exit code: 1)");
    expect(en('DROP_SKIPPED {"count":"1"}')).toBe('Skipped 1 item: already added or not addable');
    expect(en('DROP_UNPACKED {"count":"3"}')).toBe('Unpacked 3 ZIPs in place');
    expect(en('translation_partial {"code":"attempt_budget"}')).toBe(
      'Some translations failed · attempt_budget',
    );
    expect(en('PACK_INTEGRITY {"file":"model.bin"}')).toBe("model.bin doesn't match · download again");
    expect(en('zip_entry_clash {"archive":"/lib/w.zip","entry":"a/x"}')).toBe(
      'Skipped a/x in /lib/w.zip: a file and a folder share its name',
    );
    expect(en('zip_entry_shortened {"archive":"/lib/w.zip","entry":"a/long.mp3","count":"2"}')).toBe(
      'Shortened 2 names too long for the file system in /lib/w.zip, such as a/long.mp3',
    );
    // A failed download says what failed, in words.
    expect(decodeErrorText('PACK_NETWORK.mirror {"detail":"pack_dropped {\\"detail\\":\\"NET_OFFLINE\\"}"}', 'ko')).toBe(
      '자막 팩 다운로드 실패 (미러 서버도 시도함) · 연결이 끊겼습니다 · 다운로드 서버에 연결할 수 없음 (오프라인이거나 주소를 찾을 수 없음)',
    );
    expect(en('PACK_NETWORK.mirror {"detail":"NET_OFFLINE"}')).toBe(
      'Subtitle pack download failed (mirror servers tried too) · No connection to the download server (offline, or its address cannot be found)',
    );
    expect(en('PACK_NETWORK {"detail":"NET_HTTP {\\"status\\":\\"503\\"}"}')).toBe(
      'Subtitle pack download failed · The download server answered with error 503',
    );
    expect(en('PACK_NETWORK {"detail":"NET_SHORT_BODY {\\"done\\":\\"40\\",\\"total\\":\\"100\\"}"}')).toBe(
      'Subtitle pack download failed · The connection closed after 40 of 100 bytes',
    );
    expect(en('PACK_IO {"detail":"DISK_FULL"}')).toMatch(/The disk is full/);
  });
});

// Literal catalogue keys in the interface's sources: the first argument of
// `t(…)` and `rich(…)`, the `key` of a message object, and codes given to
// `msg(…)`. A template literal contributes its fixed prefix.
interface KeyUse {
  key: string;
  prefix: boolean;
}

const MAIN_GROUP_NAMES = new Set(Object.keys(catalogues.ko).map((key) => key.split('.')[0]));

function literalKeyUses(source: string): KeyUse[] {
  const uses: KeyUse[] = [];
  for (const match of source.matchAll(/\b(?:t|rich)\(\s*(['"])([^'"\n]+)\1/g))
    uses.push({ key: match[2], prefix: false });
  for (const match of source.matchAll(/\b(?:t|rich)\(\s*`([^`$\n]*)\$\{/g))
    uses.push({ key: match[1], prefix: true });
  for (const match of source.matchAll(/\bkey:\s*(['"])([a-zA-Z]+\.[A-Za-z0-9_.-]+)\1/g))
    if (MAIN_GROUP_NAMES.has(match[2].split('.')[0])) uses.push({ key: match[2], prefix: false });
  for (const match of source.matchAll(/\bmsg\(\s*(['"])([A-Za-z][A-Za-z0-9_.]*)\1\s*\)/g))
    uses.push({ key: `code.${match[2]}`, prefix: false });
  return uses;
}

describe('keys used by the interface', () => {
  it('reads literal keys from source text', () => {
    const uses = literalKeyUses(
      "t('nav.all'); rich(\"shell.dropInto\", {}); t(`tag.semantic.${key}`);\n" +
        "setNote({ key: 'select.doneMake', params }); msg('REVISION_CONFLICT'); const key = 'x';",
    );
    expect(uses).toEqual([
      { key: 'nav.all', prefix: false },
      { key: 'shell.dropInto', prefix: false },
      { key: 'tag.semantic.', prefix: true },
      { key: 'select.doneMake', prefix: false },
      { key: 'code.REVISION_CONFLICT', prefix: false },
    ]);
  });

  it('finds every literal key of ui/src in the catalogue', () => {
    const sources = import.meta.glob<string>(['/src/**/*.{ts,tsx}', '!/src/**/*.test.{ts,tsx}'], {
      query: '?raw',
      import: 'default',
      eager: true,
    });
    expect(Object.keys(sources).length).toBeGreaterThan(0);
    const known = new Set(Object.keys(catalogues.ko));
    const unknown: string[] = [];
    for (const [path, source] of Object.entries(sources)) {
      if (path.startsWith('/src/i18n/main/') || path.startsWith('/src/i18n/extra/')) continue;
      for (const use of literalKeyUses(source)) {
        const found = use.prefix
          ? [...known].some((key) => key.startsWith(use.key))
          : known.has(use.key);
        if (!found) unknown.push(`${path}: ${use.key}`);
      }
    }
    expect(unknown).toEqual([]);
  });
});
