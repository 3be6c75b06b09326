// The header's title (first match wins) and its count.
import type { MessageKey } from '../i18n';
import { CLASS_LABELS } from '../classes';
import type { ViewFields } from '../stores';

// A title piece: a catalogue message or a plain name.
export type TitlePiece = { key: MessageKey } | { plain: string };

const main = (key: MessageKey): TitlePiece => ({ key });
const named = (head: TitlePiece, name: string | null): TitlePiece[] => [head, { plain: ` › ${name ?? ''}` }];

export function headerTitle(state: ViewFields, rootName: string | null): TitlePiece[] {
  if (state.adding) return [main('shell.newFolder')];
  if (state.classIndex !== null) return [main(CLASS_LABELS[state.classIndex])];
  if (state.missing !== null) return [main(`side.missing.${state.missing}` as MessageKey)];
  if (state.personId !== null)
    return named(main(state.personRole === 'illustrator' ? 'field.illustrator' : 'side.voiceActors'), state.personName);
  if (state.circleId !== null) return named(main('side.circles'), state.circleName);
  if (state.tagId !== null) return named(main('side.genres'), state.tagName);
  if (state.rootId !== null) return named(main('sidebar.folders'), rootName);
  if (state.subtitleReady) return [main('nav.subtitled')];
  if (state.favorite) return [main('nav.favorites')];
  if (state.duplicates) return [main('nav.duplicates')];
  if (state.kind === 'audio') return [main('nav.audio')];
  if (state.kind === 'video') return [main('nav.videos')];
  if (state.kind === 'image') return [main('nav.images')];
  return [main('nav.all')];
}

// Any part of the library filter is set.
export function filterActive(state: ViewFields): boolean {
  return (
    state.rootId !== null ||
    state.kind !== null ||
    state.favorite ||
    state.duplicates ||
    state.subtitleReady ||
    state.tagId !== null ||
    state.personId !== null ||
    state.circleId !== null ||
    state.missing !== null ||
    state.shelfId !== null
  );
}

// The files view is forced while duplicates or a kind are shown.
export const filesForced = (state: Pick<ViewFields, 'duplicates' | 'kind'>): boolean =>
  state.duplicates || state.kind !== null;

export type CountText = { key: MessageKey; count: number };

export function headerCount(state: ViewFields, total: number): CountText {
  switch (state.classIndex) {
    case 'voice_actor':
    case 'illustrator':
      return { key: 'groups.countPeople', count: total };
    case 'circle':
      return { key: 'groups.countCircles', count: total };
    case 'genre':
      return { key: 'groups.countGenres', count: total };
    default:
      return state.viewMode === 'files' || filesForced(state)
        ? { key: 'shell.countFiles', count: total }
        : { key: 'shell.countWorks', count: total };
  }
}
