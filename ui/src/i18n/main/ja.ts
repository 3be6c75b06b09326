// Main catalogue, Japanese.
import type { MainCatalogue } from './keys';

export const ja: MainCatalogue = {
  'common.operationFailed': '操作に失敗しました',
  'tools.language': '言語',
  'shell.itemCount': '{count, plural, other {#件}}',
  'code.ipc_unavailable': 'アプリとの接続に失敗しました',
  'code.REVISION_CONFLICT': '項目が変更されました · もう一度お試しください',
  'code.PACK_NETWORK': '字幕パックのダウンロードに失敗 · {detail}',
  'code.PACK_IN_USE': 'パックは使用中です · 後でもう一度お試しください',
  'code.PACK_MISSING': 'パックが見つかりません',
};
