import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { headerWords } from './headerWords';
import { I18nProvider, useI18n } from './I18nProvider';
import { LOCALES, type Locale } from './locales';
import { storeFetchMessages } from './storeFetch';
import type { MessageKey } from './catalogue';
import { translate } from './translator';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Each row: key, then the Korean, Japanese, English, Simplified and
// Traditional Chinese texts, exactly as the interface must show them.
const STORE_FETCH: string[][] = [
  ['title', '정보 가져오기', '情報を取得', 'Get information', '获取信息', '取得資訊'],
  ['source', '출처 · DLsite 공개 작품 정보', '情報元 · DLsiteの公開作品情報', 'Source · Public work information on DLsite', '来源 · DLsite 公开作品信息', '來源 · DLsite 公開作品資訊'],
  ['confirmedAudio', '동인 음성(DLsite) {count}개 확인 · RJ 작품 번호로 연결', 'DLsiteの同人音声{count}件を確認 · RJ作品番号で照合', '{count, plural, one {# doujin audio work} other {# doujin audio works}} identified on DLsite · matched by RJ IDs', '已确认 {count} 部 DLsite 同人音声作品 · 通过 RJ 编号匹配', '已確認 {count} 部 DLsite 同人音聲作品 · 透過 RJ 編號比對'],
  ['progress', 'DLsite 조회 {done}/{total}', 'DLsite照会 {done}/{total}', 'DLsite lookup {done}/{total}', 'DLsite 查询 {done}/{total}', 'DLsite 查詢 {done}/{total}'],
  ['audio', '음성 자료 {count}개에서 RJ 작품 번호를 인식했습니다.', '音声作品{count}件からRJ作品番号を認識しました。', 'RJ work IDs recognized in {count, plural, one {# audio work} other {# audio works}}.', '已从 {count} 部音频作品识别 RJ 编号。', '已從 {count} 部音訊作品辨識 RJ 編號。'],
  ['recognized', 'RJ 작품 번호가 있는 자료 {count}개를 확인했습니다.', 'RJ作品番号のある作品{count}件を確認しました。', '{count, plural, one {# work has a recognized RJ ID.} other {# works have recognized RJ IDs.}}', '已识别 {count} 部作品的 RJ 编号。', '已辨識 {count} 部作品的 RJ 編號。'],
  ['noMatch', 'DLsite 작품 번호가 없습니다. 파일명·태그·readme에서 읽은 정보만 표시합니다.', 'DLsiteの作品番号がありません。ファイル名・タグ・readmeから読み取った情報のみ表示します。', 'No DLsite work IDs found. Only information read from filenames, tags and readme files is shown.', '未找到 DLsite 作品编号。仅显示从文件名、标签和 readme 读取的信息。', '未找到 DLsite 作品編號。僅顯示從檔名、標籤與 readme 讀取的資訊。'],
  ['saved', '이 기기에 저장된 응답 {count}개', 'この端末に保存した応答{count}件', '{count, plural, one {# response} other {# responses}} saved on this device', '本机已保存 {count} 个响应', '本機已儲存 {count} 個回應'],
  ['unmatched', '작품 번호 없는 자료 {count}개는 외부 조회에서 제외됩니다.', '作品番号のない{count}件は外部照会の対象外です。', '{count, plural, one {# work without an ID is} other {# works without IDs are}} excluded from external lookup.', '没有作品编号的 {count} 部作品不进行外部查询。', '沒有作品編號的 {count} 部作品不進行外部查詢。'],
  ['policy', '저장된 정보로 먼저 채우고, 부족한 정보만 DLsite에서 조회합니다.', '保存済み情報を先に反映し、不足する情報をDLsiteで照会します。', 'Apply saved information first, then look up missing information on DLsite.', '先应用已保存的信息，再从 DLsite 查询缺少的信息。', '先套用已儲存的資訊，再從 DLsite 查詢缺少的資訊。'],
  ['privacy', '조회에는 RJ 번호를 사용하며, 파일·폴더 경로·음성은 업로드하지 않습니다.', '照会にはRJ番号を使用します。ファイル・フォルダーのパス・音声は送信しません。', 'Lookups use RJ IDs. Files, folder paths and audio are not uploaded.', '查询使用 RJ 编号，不上传文件、文件夹路径或音频。', '查詢使用 RJ 編號，不上傳檔案、資料夾路徑或音訊。'],
  ['details', '조회 방식', '照会方法', 'Lookup options', '查询方式', '查詢方式'],
  ['unofficial', 'DLsite가 제공하거나 인증한 연동 기능은 아닙니다. 자료 이용에는 원저작자와 출처의 이용 조건이 적용됩니다.', 'DLsiteが提供・認証する連携機能ではありません。資料の利用には権利者と情報元の利用条件が適用されます。', 'This integration is not provided or certified by DLsite. The creators’ and source’s terms apply to use of their material.', '此功能并非由 DLsite 提供或认证。使用资料需遵守权利人和来源的使用条款。', '此功能並非由 DLsite 提供或認證。使用資料需遵守權利人與來源的使用條款。'],
  ['force', '저장 정보 대신 DLsite에서 새로 조회', '保存情報の代わりにDLsiteで再照会', 'Look up current DLsite information instead of reusing saved information', '从 DLsite 重新查询，不复用已保存的信息', '從 DLsite 重新查詢，不重用已儲存的資訊'],
  ['start', '정보 가져오기', '情報を取得', 'Get information', '获取信息', '取得資訊'],
  ['freshStart', 'DLsite에서 새로 조회', 'DLsiteで再照会', 'Look up DLsite again', '重新查询 DLsite', '重新查詢 DLsite'],
  ['complete', '저장된 응답을 사용합니다. 최신 정보를 확인하려면 조회 방식에서 새로 조회하세요.', '追加で照会する情報はありません。照会方法から再照会できます。', 'No additional lookup is needed. You can request a fresh lookup in the options.', '没有需要额外查询的信息。可在查询方式中重新查询。', '沒有需要額外查詢的資訊。可在查詢方式中重新查詢。'],
  ['cacheApplied', '저장 정보 적용 {count}', '保存情報を適用 {count}', 'Saved info applied {count}', '已应用保存信息 {count}', '已套用儲存資訊 {count}'],
  ['savedResponse', '기존 응답 유지 {count}', '既存の応答を保持 {count}', 'Existing responses kept {count}', '保留已有响应 {count}', '保留既有回應 {count}'],
  ['fresh', 'DLsite 새 조회 {count}', 'DLsite新規照会 {count}', 'New DLsite lookups {count}', 'DLsite 新查询 {count}', 'DLsite 新查詢 {count}'],
  ['notFound', '조회 결과 없음 {count}', '見つからず {count}', 'Not found {count}', '未找到 {count}', '未找到 {count}'],
  ['sourceHint', '음성 등 자료의 RJ 번호로 DLsite와 대조 · 파일 정보는 이 기기에서 읽음', '音声などのRJ番号でDLsiteと照合 · ファイル情報は端末内で読み取り', 'Match RJ IDs from audio and other works with DLsite · read file information on this device', '通过音频等作品的 RJ 编号匹配 DLsite · 文件信息在本机读取', '透過音訊等作品的 RJ 編號比對 DLsite · 檔案資訊在本機讀取'],
  ['workSaved', 'DLsite 저장 정보 · 마지막 조회 {date}', 'DLsite保存情報 · 最終照会 {date}', 'Saved DLsite information · last checked {date}', 'DLsite 已保存信息 · 上次查询 {date}', 'DLsite 已儲存資訊 · 上次查詢 {date}'],
  ['cacheNote', '저장된 정보입니다. 현재 서버 정보와 다를 수 있습니다.', '保存済みの情報です。現在の情報元と異なる場合があります。', 'This is saved information. It may differ from the current source.', '这是已保存的信息，可能与来源的当前信息不同。', '這是已儲存的資訊，可能與來源的目前資訊不同。'],
  ['waiting', 'DLsite 조회 준비 중…', 'DLsite照会を準備中…', 'Preparing DLsite lookup…', '正在准备 DLsite 查询…', '正在準備 DLsite 查詢…'],
];

const HEADER_WORDS: string[][] = [
  ['translate', '번역하기', '翻訳する', 'Translate', '翻译', '翻譯'],
  ['translateCount', '번역하기 ({count})', '翻訳する ({count})', 'Translate ({count})', '翻译 ({count})', '翻譯 ({count})'],
  ['more', '더 보기', 'その他', 'More', '更多', '更多'],
  ['view', '보기 · 필터', '表示・絞り込み', 'View & filters', '视图与筛选', '檢視與篩選'],
  ['search', '제목이나 정보로 검색', 'タイトルや情報を検索', 'Search titles and information', '搜索标题或信息', '搜尋標題或資訊'],
  ['selectHint', '번역할 작품을 선택한 뒤 ‘번역하기’를 눌러주세요.', '翻訳する作品を選び、「翻訳する」を押してください。', 'Select works, then choose Translate.', '选择作品后，点击“翻译”。', '選擇作品後，點選「翻譯」。'],
  ['confirm', '선택한 작품 번역', '選択した作品を翻訳', 'Translate selected works', '翻译所选作品', '翻譯所選作品'],
  ['targets', '선택한 작품 {count}개', '選択した作品 {count}件', '{count, plural, one {# selected work} other {# selected works}}', '已选择 {count} 部作品', '已選擇 {count} 部作品'],
  ['language', '번역 언어', '翻訳先の言語', 'Subtitle language', '字幕语言', '字幕語言'],
  ['flow', '필요한 받아쓰기를 먼저 진행하고 번역 자막을 만듭니다.', '必要な文字起こしを行ってから、翻訳字幕を作成します。', 'Audio is transcribed when needed, then translated into subtitles.', '需要时先进行语音转写，再生成翻译字幕。', '需要時先進行語音轉寫，再產生翻譯字幕。'],
  ['advanced', '세부 설정', '詳細設定', 'Advanced settings', '高级设置', '進階設定'],
  ['start', '번역 시작', '翻訳を開始', 'Start translation', '开始翻译', '開始翻譯'],
  ['queue', '자막 대기열', '字幕待ちリスト', 'Subtitle queue', '字幕队列', '字幕佇列'],
  ['tray', '트레이로 숨기기', 'トレイにしまう', 'Hide to tray', '隐藏到托盘', '隱藏到系統匣'],
  ['off', '번역이 꺼져 있습니다. 세부 설정에서 번역을 켜주세요.', '翻訳がオフです。詳細設定で翻訳をオンにしてください。', 'Translation is off. Enable it in advanced settings.', '翻译已关闭。请在高级设置中开启。', '翻譯已關閉。請在進階設定中開啟。'],
  ['missing', '번역을 시작하려면 자막 팩을 준비해주세요.', '翻訳を始めるには字幕パックが必要です。', 'Prepare the subtitle pack to start translating.', '请先准备字幕包以开始翻译。', '請先準備字幕套件以開始翻譯。'],
  ['directory', '작품 목록에서 번역할 작품을 선택해주세요.', '作品一覧で翻訳する作品を選んでください。', 'Select works in a work list to translate them.', '请在作品列表中选择要翻译的作品。', '請在作品清單中選擇要翻譯的作品。'],
];

function expectTable(
  dictionary: Readonly<Record<Locale, Readonly<Record<string, string>>>>,
  table: string[][],
) {
  for (const [index, locale] of LOCALES.entries()) {
    const expected = Object.fromEntries(table.map((row) => [row[0], row[index + 1]]));
    expect(dictionary[locale], locale).toStrictEqual(expected);
  }
}

describe('store-fetch dictionary', () => {
  it('holds the 25 texts in all five languages, character for character', () => {
    expect(STORE_FETCH).toHaveLength(25);
    expectTable(storeFetchMessages, STORE_FETCH);
  });

  it('fills placeholders in the language it was made for', () => {
    expect(translate('en', 'storeFetch.progress', { done: 1200, total: 3400 })).toBe('DLsite lookup 1,200/3,400');
    expect(translate('ja', 'storeFetch.saved', { count: 3 })).toBe('この端末に保存した応答3件');
    expect(translate('zh-Hant', 'storeFetch.workSaved', { date: '2026/1/2' })).toBe(
      'DLsite 已儲存資訊 · 上次查詢 2026/1/2',
    );
  });
});

describe('header words', () => {
  it('holds the 17 words in all five languages, character for character', () => {
    expect(HEADER_WORDS).toHaveLength(17);
    expectTable(headerWords, HEADER_WORDS);
    expect(translate('ko', 'header.targets', { count: 4 })).toBe('선택한 작품 4개');
  });

  it('count selected and looked-up works in the singular and the plural', () => {
    const cases: [string, number, string][] = [
      ['header.targets', 1, '1 selected work'],
      ['header.targets', 2, '2 selected works'],
      ['storeFetch.audio', 1, 'RJ work IDs recognized in 1 audio work.'],
      ['storeFetch.audio', 47, 'RJ work IDs recognized in 47 audio works.'],
      ['storeFetch.confirmedAudio', 1, '1 doujin audio work identified on DLsite · matched by RJ IDs'],
      ['storeFetch.recognized', 1, '1 work has a recognized RJ ID.'],
      ['storeFetch.recognized', 3, '3 works have recognized RJ IDs.'],
      ['storeFetch.saved', 1, '1 response saved on this device'],
      ['storeFetch.unmatched', 1, '1 work without an ID is excluded from external lookup.'],
      ['storeFetch.unmatched', 0, '0 works without IDs are excluded from external lookup.'],
    ];
    for (const [key, count, text] of cases) expect(translate('en', key as MessageKey, { count }), `${key} ${count}`).toBe(text);
    // The other languages count without a plural form.
    expect(translate('ja', 'header.targets', { count: 1 })).toBe('選択した作品 1件');
    expect(translate('zh-Hans', 'storeFetch.audio', { count: 1 })).toBe('已从 1 部音频作品识别 RJ 编号。');
  });

  it('follow a change of the interface language at once', () => {
    let setLocale: (locale: Locale) => void = () => {};
    function Probe() {
      const i18n = useI18n();
      setLocale = i18n.setLocale;
      return <p>{`${i18n.t('header.translateCount', { count: 2 })}|${i18n.t('storeFetch.title')}`}</p>;
    }
    const container = document.createElement('div');
    const root = createRoot(container);
    act(() =>
      root.render(
        <I18nProvider>
          <Probe />
        </I18nProvider>,
      ),
    );
    act(() => setLocale('ja'));
    expect(container.textContent).toBe('翻訳する (2)|情報を取得');
    act(() => setLocale('zh-Hant'));
    expect(container.textContent).toBe('翻譯 (2)|取得資訊');
    act(() => root.unmount());
  });
});
