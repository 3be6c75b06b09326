// Main catalogue, Simplified Chinese.
import type { MainCatalogue } from './keys';

export const zhHans: MainCatalogue = {
  'common.operationFailed': '操作失败',
  'tools.language': '语言',
  'shell.itemCount': '{count, plural, other {# 项}}',
  'code.ipc_unavailable': '应用连接失败',
  'code.REVISION_CONFLICT': '项目已更改 · 请重试',
  'code.PACK_NETWORK': '字幕包下载失败 · {detail}',
  'code.PACK_IN_USE': '包正在使用 · 请稍后重试',
  'code.PACK_MISSING': '找不到包',
};
