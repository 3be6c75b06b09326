// Main catalogue, Korean (the base language).
export const ko = {
  'common.operationFailed': '작업에 실패했습니다',
  'tools.language': '언어',
  'shell.itemCount': '{count, plural, other {#개}}',
  'code.ipc_unavailable': '앱 연결 실패',
  'code.REVISION_CONFLICT': '항목이 바뀌었습니다 · 다시 시도하세요',
  'code.PACK_NETWORK': '자막 팩 다운로드 실패 · {detail}',
  'code.PACK_IN_USE': '팩 사용 중 · 잠시 후 다시 시도하세요',
  'code.PACK_MISSING': '팩을 찾을 수 없습니다',
} satisfies Record<string, string>;
