// Main catalogue, Traditional Chinese.
import type { MainCatalogue } from './keys';

export const zhHant: MainCatalogue = {
  'common.operationFailed': '操作失敗',
  'tools.language': '語言',
  'shell.itemCount': '{count, plural, other {# 項}}',
  'code.ipc_unavailable': '應用程式連線失敗',
  'code.REVISION_CONFLICT': '項目已變更 · 請重試',
  'code.PACK_NETWORK': '字幕包下載失敗 · {detail}',
  'code.PACK_IN_USE': '套件使用中 · 請稍後重試',
  'code.PACK_MISSING': '找不到套件',
};
