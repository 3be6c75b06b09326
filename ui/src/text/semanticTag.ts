// Display names of the scene tags that the image model assigns.
import type { MessageKey } from '../i18n';

const SCENE_KEYS = new Set([
  'photo',
  'illustration',
  'document',
  'animals',
  'people',
  'landscape',
  'buildings',
  'food',
  'vehicles',
  'flowers',
  'interior',
  'sea',
]);

export interface NamedTag {
  namespace: string;
  key: string;
  name: string;
}

// The localized name of a built-in scene tag; any other tag's stored name.
export function semanticTagName(tag: NamedTag, t: (key: MessageKey) => string): string {
  if (tag.namespace === 'siglip' && SCENE_KEYS.has(tag.key)) return t(`tag.semantic.${tag.key}` as MessageKey);
  return tag.name;
}
