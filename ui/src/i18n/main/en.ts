// Main catalogue, English.
import type { MainCatalogue } from './keys';

export const en: MainCatalogue = {
  'common.operationFailed': 'Operation failed',
  'tools.language': 'Language',
  'shell.itemCount': '{count, plural, one {# item} other {# items}}',
  'code.ipc_unavailable': 'App connection failed',
  'code.REVISION_CONFLICT': 'Item changed · try again',
  'code.PACK_NETWORK': 'Subtitle pack download failed · {detail}',
  'code.PACK_IN_USE': 'Pack in use · try again later',
  'code.PACK_MISSING': 'Pack not found',
};
