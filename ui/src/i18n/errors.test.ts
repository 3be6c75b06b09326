import { describe, expect, it } from 'vitest';
import { decodeCommandError, decodeErrorText, errorCodes, errorText } from './errors';
import { LOCALES } from './locales';
import { mainCatalogues } from './main';
import { en as enMap } from './main/en';
import { ko } from './main/ko';
import { zhHant } from './main/zh-Hant';

// Texts that no quoted English message fixes come from the catalogue itself.
const inUse = enMap['code.PACK_IN_USE'];

const en = (text: string) => decodeErrorText(text, 'en');

describe('decodeErrorText', () => {
  it('shows the message of a known code', () => {
    expect(en('REVISION_CONFLICT')).toBe('Item changed · try again');
    expect(decodeErrorText('REVISION_CONFLICT', 'zh-Hant')).toBe(zhHant['code.REVISION_CONFLICT']);
    expect(en('ipc_unavailable')).toBe('App connection failed');
  });

  it('reads parameters from a JSON object and decodes detail again', () => {
    expect(en('PACK_NETWORK {"detail":"PACK_IN_USE"}')).toBe(`Subtitle pack download failed · ${inUse}`);
    expect(en('PACK_NETWORK {"detail":"socket closed"}')).toBe('Subtitle pack download failed · Operation failed');
    expect(en('PACK_NETWORK {"detail":"接続が切れました"}')).toBe('Subtitle pack download failed · 接続が切れました');
    expect(en('PACK_NETWORK {"detail":7}')).toBe('Subtitle pack download failed · 7');
    expect(en('PACK_NETWORK {}')).toBe('Subtitle pack download failed · {detail}');
    expect(en('PACK_NETWORK {\n  "detail":\n  "PACK_IN_USE"\n}')).toBe(`Subtitle pack download failed · ${inUse}`);
    expect(en('EXCHANGE_IMPORT {"path":"/x","detail":"invalid storage configuration: INVALID_TAG"}')).toBe(
      `Couldn't import from /x · ${enMap['code.INVALID_TAG']}`,
    );
  });

  it('finds a code after ": " from the left', () => {
    expect(en('DLSITE_NETWORK: REVISION_CONFLICT')).toBe('Item changed · try again');
    expect(en('invalid storage configuration: PACK_MISSING {"file":"m.bin"}')).toBe(enMap['code.PACK_MISSING'].replace('{file}', 'm.bin'));
    expect(en('a: b: REVISION_CONFLICT')).toBe('Item changed · try again');
    expect(en(': REVISION_CONFLICT')).toBe('Operation failed');
  });

  it('reads a code before ": " only where the back end writes that form', () => {
    expect(errorCodes('DLSITE_NETWORK: TIMEOUT')).toEqual(['TIMEOUT']);
    expect(errorCodes('DLSITE_NETWORK: NETWORK: Connection refused')).toEqual(['NETWORK']);
    expect(errorCodes('PREVIEW_BUSY: try later')).toEqual([]);
    expect(errorCodes('STORAGE_ERROR: invalid storage configuration: INVALID_TAG')).toEqual([
      'STORAGE_ERROR',
      'INVALID_TAG',
    ]);
    expect(errorCodes('TASK_FAILED: NO_LAN')).toEqual(['TASK_FAILED', 'NO_LAN']);
    expect(decodeCommandError('DLSITE_NETWORK: TIMEOUT')).toEqual({
      code: null,
      params: null,
      context: 'DLSITE_NETWORK',
      rest: 'TIMEOUT',
    });
    expect(en('DLSITE_NETWORK: TIMEOUT')).toBe(enMap['code.TIMEOUT']);
    expect(en('PREVIEW_FAILED: Exited (worker process exited: preview pipe closed)')).toBe(
      enMap['code.PREVIEW_FAILED'],
    );
    expect(en('SCAN_CONFIG: invalid UTF-16 path BLOB')).toBe(enMap['code.SCAN_CONFIG']);
  });

  it('refuses texts that only look like code texts', () => {
    const failed = [
      'PACK_MISSING ["x"]',
      'PACK_MISSING null',
      'PACK_MISSING {"detail": 1',
      'PACK_MISSING  {}',
      'PACK_MISSING {} x',
      'NO_SUCH_CODE',
      'REVISION_CONFLICT.Sub',
      'Revision_conflict',
      'some words',
    ];
    for (const text of failed) expect(en(text), text).toBe('Operation failed');
    expect(decodeErrorText('NO_SUCH_CODE', 'ko')).toBe(ko['common.operationFailed']);
  });

  it('shows a text without Latin letters unchanged', () => {
    expect(en('ファイルが見つかりません')).toBe('ファイルが見つかりません');
    expect(en('파일 없음 (2)')).toBe('파일 없음 (2)');
    expect(en('')).toBe('');
  });
});

describe('codes that once reached the user as free text', () => {
  // The texts as the back end writes them, and the English each shows.
  const cases: ReadonlyArray<[string, string]> = [
    ['UNDECODABLE_PATH {"cause":"invalid UTF-16 path BLOB"}', enMap['code.UNDECODABLE_PATH']],
    ['UNDECODABLE_VALUE {"cause":"filesystem error at /m: Permission denied"}', enMap['code.UNDECODABLE_VALUE']],
    ['SUBTITLE_STEP_FAILED {"cause":"CAS mismatch: lease owner changed"}', enMap['code.SUBTITLE_STEP_FAILED']],
    [
      'WORKER_FAILED {"detail":"worker protocol: video_tool_missing"}',
      `The media process failed: ${enMap['code.video_tool_missing']}`,
    ],
    ['WORKER_FAILED {"detail":"worker JSON: bad frame"}', 'The media process failed: Operation failed'],
    ['VIDEO_CONVERTER_PROCESS {"cause":"No such file or directory"}', enMap['code.VIDEO_CONVERTER_PROCESS']],
    ['SPRITE_META {"cause":"missing key"}', enMap['code.SPRITE_META']],
    ['DLSITE_CLIENT {"cause":"curl init failed"}', enMap['code.DLSITE_CLIENT']],
    ['PREVIEW_START {"cause":"preview stdin"}', enMap['code.PREVIEW_START']],
    [
      'SEARCH_MODEL_FAILED {"detail":"search_query_length"}',
      `Scene search failed: ${enMap['code.search_query_length']}`,
    ],
    ['SEARCH_INDEX_FAILED {"detail":"index id missing"}', 'The search index failed: Operation failed'],
    [
      'PREVIEW_NOT_MADE {"detail":"worker protocol: video_tool_missing"}',
      `The preview could not be made: ${enMap['code.video_tool_missing']}`,
    ],
    [
      'DLSITE_NOT_RECORDED {"error":"HTTP_403","detail":"STORAGE_ERROR: storage closed"}',
      `Couldn't save the store's answer · ${enMap['code.STORAGE_ERROR']}`,
    ],
  ];

  it('shows the message of each, not the generic failure, in every language', () => {
    for (const [text, english] of cases) {
      expect(en(text), text).toBe(english);
      for (const locale of LOCALES) {
        const shown = decodeErrorText(text, locale);
        expect(shown, `${locale} ${text}`).not.toBe(mainCatalogues[locale]['common.operationFailed']);
        expect(shown, `${locale} ${text}`).not.toContain('{');
      }
    }
  });
});

describe('errorText', () => {
  it('takes an error message, else the value as text', () => {
    expect(errorText(new Error('REVISION_CONFLICT'))).toBe('REVISION_CONFLICT');
    expect(errorText({ message: 'x' })).toBe('x');
    expect(errorText('PACK_MISSING')).toBe('PACK_MISSING');
    expect(errorText(42)).toBe('42');
    expect(errorText(null)).toBe('null');
  });
});
