// The library header's own words, in every interface language: the
// catalogue's "header." keys (catalogue.ts).
import type { Locale } from './locales';

export type HeaderWord =
  | 'translate'
  | 'translateCount'
  | 'more'
  | 'view'
  | 'search'
  | 'selectHint'
  | 'confirm'
  | 'targets'
  | 'language'
  | 'flow'
  | 'advanced'
  | 'start'
  | 'queue'
  | 'tray'
  | 'off'
  | 'missing'
  | 'directory';

export const headerWords: Readonly<Record<Locale, Readonly<Record<HeaderWord, string>>>> = {
  ko: {
    translate: '번역하기',
    translateCount: '번역하기 ({count})',
    more: '더 보기',
    view: '보기 · 필터',
    search: '제목이나 정보로 검색',
    selectHint: '번역할 작품을 선택한 뒤 ‘번역하기’를 눌러주세요.',
    confirm: '선택한 작품 번역',
    targets: '선택한 작품 {count}개',
    language: '번역 언어',
    flow: '필요한 받아쓰기를 먼저 진행하고 번역 자막을 만듭니다.',
    advanced: '세부 설정',
    start: '번역 시작',
    queue: '자막 대기열',
    tray: '트레이로 숨기기',
    off: '번역이 꺼져 있습니다. 세부 설정에서 번역을 켜주세요.',
    missing: '번역을 시작하려면 자막 팩을 준비해주세요.',
    directory: '작품 목록에서 번역할 작품을 선택해주세요.',
  },
  ja: {
    translate: '翻訳する',
    translateCount: '翻訳する ({count})',
    more: 'その他',
    view: '表示・絞り込み',
    search: 'タイトルや情報を検索',
    selectHint: '翻訳する作品を選び、「翻訳する」を押してください。',
    confirm: '選択した作品を翻訳',
    targets: '選択した作品 {count}件',
    language: '翻訳先の言語',
    flow: '必要な文字起こしを行ってから、翻訳字幕を作成します。',
    advanced: '詳細設定',
    start: '翻訳を開始',
    queue: '字幕待ちリスト',
    tray: 'トレイにしまう',
    off: '翻訳がオフです。詳細設定で翻訳をオンにしてください。',
    missing: '翻訳を始めるには字幕パックが必要です。',
    directory: '作品一覧で翻訳する作品を選んでください。',
  },
  en: {
    translate: 'Translate',
    translateCount: 'Translate ({count})',
    more: 'More',
    view: 'View & filters',
    search: 'Search titles and information',
    selectHint: 'Select works, then choose Translate.',
    confirm: 'Translate selected works',
    targets: '{count, plural, one {# selected work} other {# selected works}}',
    language: 'Subtitle language',
    flow: 'Audio is transcribed when needed, then translated into subtitles.',
    advanced: 'Advanced settings',
    start: 'Start translation',
    queue: 'Subtitle queue',
    tray: 'Hide to tray',
    off: 'Translation is off. Enable it in advanced settings.',
    missing: 'Prepare the subtitle pack to start translating.',
    directory: 'Select works in a work list to translate them.',
  },
  'zh-Hans': {
    translate: '翻译',
    translateCount: '翻译 ({count})',
    more: '更多',
    view: '视图与筛选',
    search: '搜索标题或信息',
    selectHint: '选择作品后，点击“翻译”。',
    confirm: '翻译所选作品',
    targets: '已选择 {count} 部作品',
    language: '字幕语言',
    flow: '需要时先进行语音转写，再生成翻译字幕。',
    advanced: '高级设置',
    start: '开始翻译',
    queue: '字幕队列',
    tray: '隐藏到托盘',
    off: '翻译已关闭。请在高级设置中开启。',
    missing: '请先准备字幕包以开始翻译。',
    directory: '请在作品列表中选择要翻译的作品。',
  },
  'zh-Hant': {
    translate: '翻譯',
    translateCount: '翻譯 ({count})',
    more: '更多',
    view: '檢視與篩選',
    search: '搜尋標題或資訊',
    selectHint: '選擇作品後，點選「翻譯」。',
    confirm: '翻譯所選作品',
    targets: '已選擇 {count} 部作品',
    language: '字幕語言',
    flow: '需要時先進行語音轉寫，再產生翻譯字幕。',
    advanced: '進階設定',
    start: '開始翻譯',
    queue: '字幕佇列',
    tray: '隱藏到系統匣',
    off: '翻譯已關閉。請在進階設定中開啟。',
    missing: '請先準備字幕套件以開始翻譯。',
    directory: '請在作品清單中選擇要翻譯的作品。',
  },
};
