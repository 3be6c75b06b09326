// The header's title (first match wins) and its count.
import type { ExtraKey, MainKey } from '../i18n';
import { CLASS_LABELS } from '../classes';
import type { ViewFields } from '../stores';

// A title piece: a main or a second-catalogue message, or a plain name.
export type TitlePiece = { key: MainKey } | { extra: ExtraKey } | { plain: string };

const main = (key: MainKey): TitlePiece => ({ key });
const extra = (key: ExtraKey): TitlePiece => ({ extra: key });
const named = (head: TitlePiece, name: string | null): TitlePiece[] => [head, { plain: ` › ${name ?? ''}` }];

export function headerTitle(state: ViewFields, rootName: string | null): TitlePiece[] {
  if (state.adding) return [main('shell.newFolder')];
  if (state.classIndex !== null) return [extra(CLASS_LABELS[state.classIndex])];
  if (state.missing !== null) return [extra(`side.missing.${state.missing}` as ExtraKey)];
  if (state.personId !== null)
    return named(extra(state.personRole === 'illustrator' ? 'field.illustrator' : 'side.voiceActors'), state.personName);
  if (state.circleId !== null) return named(extra('side.circles'), state.circleName);
  if (state.tagId !== null) return named(extra('side.genres'), state.tagName);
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

export type CountText = { key: MainKey; count: number } | { extra: ExtraKey; count: number };

export function headerCount(state: ViewFields, total: number): CountText {
  switch (state.classIndex) {
    case 'voice_actor':
    case 'illustrator':
      return { extra: 'groups.countPeople', count: total };
    case 'circle':
      return { extra: 'groups.countCircles', count: total };
    case 'genre':
      return { extra: 'groups.countGenres', count: total };
    default:
      return state.viewMode === 'files' || filesForced(state)
        ? { key: 'shell.countFiles', count: total }
        : { key: 'shell.countWorks', count: total };
  }
}
