// The texts of the store-fetch dialog, its status line and a work's saved
// store record, in every interface language: the catalogue's "storeFetch."
// keys (catalogue.ts).
import type { Locale } from './locales';

export type StoreFetchKey =
  | 'title'
  | 'source'
  | 'confirmedAudio'
  | 'progress'
  | 'audio'
  | 'recognized'
  | 'noMatch'
  | 'saved'
  | 'unmatched'
  | 'policy'
  | 'privacy'
  | 'details'
  | 'unofficial'
  | 'force'
  | 'start'
  | 'freshStart'
  | 'complete'
  | 'cacheApplied'
  | 'savedResponse'
  | 'fresh'
  | 'notFound'
  | 'sourceHint'
  | 'workSaved'
  | 'cacheNote'
  | 'waiting';

export const storeFetchMessages: Readonly<Record<Locale, Readonly<Record<StoreFetchKey, string>>>> = {
  ko: {
    title: '정보 가져오기',
    source: '출처 · DLsite 공개 작품 정보',
    confirmedAudio: '동인 음성(DLsite) {count}개 확인 · RJ 작품 번호로 연결',
    progress: 'DLsite 조회 {done}/{total}',
    audio: '음성 자료 {count}개에서 RJ 작품 번호를 인식했습니다.',
    recognized: 'RJ 작품 번호가 있는 자료 {count}개를 확인했습니다.',
    noMatch: 'DLsite 작품 번호가 없습니다. 파일명·태그·readme에서 읽은 정보만 표시합니다.',
    saved: '이 기기에 저장된 응답 {count}개',
    unmatched: '작품 번호 없는 자료 {count}개는 외부 조회에서 제외됩니다.',
    policy: '저장된 정보로 먼저 채우고, 부족한 정보만 DLsite에서 조회합니다.',
    privacy: '조회에는 RJ 번호를 사용하며, 파일·폴더 경로·음성은 업로드하지 않습니다.',
    details: '조회 방식',
    unofficial: 'DLsite가 제공하거나 인증한 연동 기능은 아닙니다. 자료 이용에는 원저작자와 출처의 이용 조건이 적용됩니다.',
    force: '저장 정보 대신 DLsite에서 새로 조회',
    start: '정보 가져오기',
    freshStart: 'DLsite에서 새로 조회',
    complete: '저장된 응답을 사용합니다. 최신 정보를 확인하려면 조회 방식에서 새로 조회하세요.',
    cacheApplied: '저장 정보 적용 {count}',
    savedResponse: '기존 응답 유지 {count}',
    fresh: 'DLsite 새 조회 {count}',
    notFound: '조회 결과 없음 {count}',
    sourceHint: '음성 등 자료의 RJ 번호로 DLsite와 대조 · 파일 정보는 이 기기에서 읽음',
    workSaved: 'DLsite 저장 정보 · 마지막 조회 {date}',
    cacheNote: '저장된 정보입니다. 현재 서버 정보와 다를 수 있습니다.',
    waiting: 'DLsite 조회 준비 중…',
  },
  ja: {
    title: '情報を取得',
    source: '情報元 · DLsiteの公開作品情報',
    confirmedAudio: 'DLsiteの同人音声{count}件を確認 · RJ作品番号で照合',
    progress: 'DLsite照会 {done}/{total}',
    audio: '音声作品{count}件からRJ作品番号を認識しました。',
    recognized: 'RJ作品番号のある作品{count}件を確認しました。',
    noMatch: 'DLsiteの作品番号がありません。ファイル名・タグ・readmeから読み取った情報のみ表示します。',
    saved: 'この端末に保存した応答{count}件',
    unmatched: '作品番号のない{count}件は外部照会の対象外です。',
    policy: '保存済み情報を先に反映し、不足する情報をDLsiteで照会します。',
    privacy: '照会にはRJ番号を使用します。ファイル・フォルダーのパス・音声は送信しません。',
    details: '照会方法',
    unofficial: 'DLsiteが提供・認証する連携機能ではありません。資料の利用には権利者と情報元の利用条件が適用されます。',
    force: '保存情報の代わりにDLsiteで再照会',
    start: '情報を取得',
    freshStart: 'DLsiteで再照会',
    complete: '追加で照会する情報はありません。照会方法から再照会できます。',
    cacheApplied: '保存情報を適用 {count}',
    savedResponse: '既存の応答を保持 {count}',
    fresh: 'DLsite新規照会 {count}',
    notFound: '見つからず {count}',
    sourceHint: '音声などのRJ番号でDLsiteと照合 · ファイル情報は端末内で読み取り',
    workSaved: 'DLsite保存情報 · 最終照会 {date}',
    cacheNote: '保存済みの情報です。現在の情報元と異なる場合があります。',
    waiting: 'DLsite照会を準備中…',
  },
  en: {
    title: 'Get information',
    source: 'Source · Public work information on DLsite',
    confirmedAudio: '{count, plural, one {# doujin audio work} other {# doujin audio works}} identified on DLsite · matched by RJ IDs',
    progress: 'DLsite lookup {done}/{total}',
    audio: 'RJ work IDs recognized in {count, plural, one {# audio work} other {# audio works}}.',
    recognized: '{count, plural, one {# work has a recognized RJ ID.} other {# works have recognized RJ IDs.}}',
    noMatch: 'No DLsite work IDs found. Only information read from filenames, tags and readme files is shown.',
    saved: '{count, plural, one {# response} other {# responses}} saved on this device',
    unmatched: '{count, plural, one {# work without an ID is} other {# works without IDs are}} excluded from external lookup.',
    policy: 'Apply saved information first, then look up missing information on DLsite.',
    privacy: 'Lookups use RJ IDs. Files, folder paths and audio are not uploaded.',
    details: 'Lookup options',
    unofficial: 'This integration is not provided or certified by DLsite. The creators’ and source’s terms apply to use of their material.',
    force: 'Look up current DLsite information instead of reusing saved information',
    start: 'Get information',
    freshStart: 'Look up DLsite again',
    complete: 'No additional lookup is needed. You can request a fresh lookup in the options.',
    cacheApplied: 'Saved info applied {count}',
    savedResponse: 'Existing responses kept {count}',
    fresh: 'New DLsite lookups {count}',
    notFound: 'Not found {count}',
    sourceHint: 'Match RJ IDs from audio and other works with DLsite · read file information on this device',
    workSaved: 'Saved DLsite information · last checked {date}',
    cacheNote: 'This is saved information. It may differ from the current source.',
    waiting: 'Preparing DLsite lookup…',
  },
  'zh-Hans': {
    title: '获取信息',
    source: '来源 · DLsite 公开作品信息',
    confirmedAudio: '已确认 {count} 部 DLsite 同人音声作品 · 通过 RJ 编号匹配',
    progress: 'DLsite 查询 {done}/{total}',
    audio: '已从 {count} 部音频作品识别 RJ 编号。',
    recognized: '已识别 {count} 部作品的 RJ 编号。',
    noMatch: '未找到 DLsite 作品编号。仅显示从文件名、标签和 readme 读取的信息。',
    saved: '本机已保存 {count} 个响应',
    unmatched: '没有作品编号的 {count} 部作品不进行外部查询。',
    policy: '先应用已保存的信息，再从 DLsite 查询缺少的信息。',
    privacy: '查询使用 RJ 编号，不上传文件、文件夹路径或音频。',
    details: '查询方式',
    unofficial: '此功能并非由 DLsite 提供或认证。使用资料需遵守权利人和来源的使用条款。',
    force: '从 DLsite 重新查询，不复用已保存的信息',
    start: '获取信息',
    freshStart: '重新查询 DLsite',
    complete: '没有需要额外查询的信息。可在查询方式中重新查询。',
    cacheApplied: '已应用保存信息 {count}',
    savedResponse: '保留已有响应 {count}',
    fresh: 'DLsite 新查询 {count}',
    notFound: '未找到 {count}',
    sourceHint: '通过音频等作品的 RJ 编号匹配 DLsite · 文件信息在本机读取',
    workSaved: 'DLsite 已保存信息 · 上次查询 {date}',
    cacheNote: '这是已保存的信息，可能与来源的当前信息不同。',
    waiting: '正在准备 DLsite 查询…',
  },
  'zh-Hant': {
    title: '取得資訊',
    source: '來源 · DLsite 公開作品資訊',
    confirmedAudio: '已確認 {count} 部 DLsite 同人音聲作品 · 透過 RJ 編號比對',
    progress: 'DLsite 查詢 {done}/{total}',
    audio: '已從 {count} 部音訊作品辨識 RJ 編號。',
    recognized: '已辨識 {count} 部作品的 RJ 編號。',
    noMatch: '未找到 DLsite 作品編號。僅顯示從檔名、標籤與 readme 讀取的資訊。',
    saved: '本機已儲存 {count} 個回應',
    unmatched: '沒有作品編號的 {count} 部作品不進行外部查詢。',
    policy: '先套用已儲存的資訊，再從 DLsite 查詢缺少的資訊。',
    privacy: '查詢使用 RJ 編號，不上傳檔案、資料夾路徑或音訊。',
    details: '查詢方式',
    unofficial: '此功能並非由 DLsite 提供或認證。使用資料需遵守權利人與來源的使用條款。',
    force: '從 DLsite 重新查詢，不重用已儲存的資訊',
    start: '取得資訊',
    freshStart: '重新查詢 DLsite',
    complete: '沒有需要額外查詢的資訊。可在查詢方式中重新查詢。',
    cacheApplied: '已套用儲存資訊 {count}',
    savedResponse: '保留既有回應 {count}',
    fresh: 'DLsite 新查詢 {count}',
    notFound: '未找到 {count}',
    sourceHint: '透過音訊等作品的 RJ 編號比對 DLsite · 檔案資訊在本機讀取',
    workSaved: 'DLsite 已儲存資訊 · 上次查詢 {date}',
    cacheNote: '這是已儲存的資訊，可能與來源的目前資訊不同。',
    waiting: '正在準備 DLsite 查詢…',
  },
};
