// The menu of a work card: built when it opens, because the shelves and the
// work's credited people come from the backend. It acts on every picked
// work when the card's work is among the picks, else on that work alone.
// Both reads are asked for together and neither is asked twice: the menu
// opens when they answer, and a failed read leaves its part empty at once.
import type { QueryClient } from '@tanstack/react-query';
import { errorText, type Locale, translate, type MessageLookup } from '../i18n';
import { coreApi, organizerApi } from '../ipc/api';
import { contextMenuState, type MenuItem } from '../menu';
import { queryFamilies, queryKeys } from '../queryKeys';
import { shelfPutMenu } from '../shelves';
import { askStoreFetch, openStorePage } from '../storeFetch';
import { pickStore, viewStore } from '../stores';
import type { Work } from './records';

export interface PersonRow {
  id: number;
  name: string;
}

export interface WorkPeopleRows {
  circle: PersonRow | null;
  voice_actors: PersonRow[];
}

const NO_PEOPLE: WorkPeopleRows = { circle: null, voice_actors: [] };

function readPerson(value: unknown): PersonRow | null {
  if (!value || typeof value !== 'object') return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.id !== 'number' || typeof raw.name !== 'string' || raw.name === '') return null;
  return { id: raw.id, name: raw.name };
}

export function readWorkPeople(value: unknown): WorkPeopleRows {
  if (!value || typeof value !== 'object') return NO_PEOPLE;
  const raw = value as Record<string, unknown>;
  const actors = Array.isArray(raw.voice_actors) ? raw.voice_actors.map(readPerson) : [];
  return { circle: readPerson(raw.circle), voice_actors: actors.filter((row): row is PersonRow => row !== null) };
}

// The work's people through the query cache; a failed read is nobody, and
// is not tried again (the menu waits for it).
async function readPeople(client: QueryClient, workId: number): Promise<WorkPeopleRows> {
  try {
    return readWorkPeople(
      await client.fetchQuery({
        queryKey: queryKeys.workPeople(workId),
        queryFn: () => organizerApi.workPeople(workId),
        retry: false,
      }),
    );
  } catch {
    return NO_PEOPLE;
  }
}

// The ids the menu acts on.
export function menuTargets(workId: number, picked: readonly number[]): number[] {
  return picked.includes(workId) ? [...picked] : [workId];
}

// Runs a change; on success the lists and subtitle states are read again,
// on failure the pick bar shows the action's own error until dismissed.
async function change(client: QueryClient, action: () => Promise<unknown>): Promise<void> {
  try {
    await action();
  } catch (error) {
    pickStore.getState().setNote({ text: errorText(error), failed: [], error: true });
    return;
  }
  await Promise.all(
    [queryFamilies.works, queryFamilies.media, queryFamilies.subtitleSummary, queryFamilies.subtitleQueue].map(
      (queryKey) => client.invalidateQueries({ queryKey }),
    ),
  );
}

function showWorksOf(fields: Parameters<ReturnType<typeof viewStore.getState>['selectCollection']>[0]): void {
  const view = viewStore.getState();
  view.selectCollection(fields);
  view.setViewMode('work');
}

// The shelf entries as one folded item: "Add to shelf" holding the shelves,
// then the other shelf entries, the first of them separated.
function foldShelfItems(items: MenuItem[]): MenuItem[] {
  const [moveTo, ...rest] = items;
  if (!moveTo) return [];
  return [
    { ...moveTo, disabled: false, separated: true },
    ...rest.map((item, index) => (index === 0 ? { ...item, separated: true } : item)),
  ];
}

export async function workMenu(
  client: QueryClient,
  work: Work,
  shelf: number | null,
  locale: Locale,
): Promise<MenuItem[]> {
  const t: MessageLookup = (key, params) => translate(locale, key, params);
  const targets = menuTargets(work.id, pickStore.getState().ids);
  const single = targets.length === 1;
  const favourites = viewStore.getState().favorite;
  const peopleRead = single ? readPeople(client, work.id) : null;
  const shelfItems = foldShelfItems(await shelfPutMenu(client, locale, targets, shelf));

  const cancelling = single && work.ai_status === 'PROCESSING';
  const make: MenuItem = {
    id: 'make',
    label: t(cancelling ? 'menu.cancelMake' : 'menu.make'),
    onSelect: () =>
      void change(client, async () => {
        if (cancelling) {
          await coreApi.cancelPrepare({ work_id: work.id });
          return;
        }
        for (const id of targets) await coreApi.prepareSubtitles({ work_id: id });
      }),
  };
  const forced = single && (work.dlsite_state === 'ok' || work.dlsite_state === 'not_found');
  const getInfo: MenuItem = {
    id: 'get-info',
    label: t('metadata.button'),
    onSelect: () => void change(client, () => askStoreFetch(client, targets, forced)),
  };
  const favourite: MenuItem = {
    id: 'favorite',
    label: t(favourites ? 'menu.unfavorite' : 'menu.favorite'),
    onSelect: () => void change(client, () => coreApi.setWorksFavorite(targets, !favourites)),
  };
  const tag: MenuItem = { id: 'tag', label: t('menu.tag'), onSelect: () => viewStore.getState().askTag(targets) };
  const remove: MenuItem = {
    id: 'hide',
    label: t('menu.hide'),
    danger: true,
    separated: true,
    onSelect: () => viewStore.getState().askHide(targets),
  };

  if (!peopleRead) {
    return [
      { id: 'picked', label: t('menu.picked', { count: targets.length }), header: true },
      make,
      getInfo,
      favourite,
      tag,
      ...shelfItems,
      remove,
    ];
  }

  const people = await peopleRead;
  const personItems: MenuItem[] = people.voice_actors.map((person) => ({
    id: `person-${person.id}`,
    label: person.name,
    onSelect: () => showWorksOf({ personId: person.id, personName: person.name, personRole: 'voice_actor' }),
  }));
  const circle = people.circle;
  if (circle) {
    personItems.push({
      id: `circle-${circle.id}`,
      label: circle.name,
      onSelect: () => showWorksOf({ circleId: circle.id, circleName: circle.name }),
    });
  }
  const info: MenuItem[] = [
    { id: 'info-open', label: t('menu.info'), onSelect: () => viewStore.getState().openWorkInfo(work.id, work.rj_code) },
    { id: 'people', label: t('menu.people'), separated: true, disabled: personItems.length === 0, children: personItems },
    {
      id: 'studio',
      label: t('menu.studio'),
      onSelect: () => viewStore.getState().openStudio({ prefillWorkId: work.id, prefillTitle: work.title }),
    },
  ];
  const code = work.rj_code;
  if (code) {
    info.push({ id: 'store-page', label: t('menu.dlsitePage'), separated: true, onSelect: () => void openStorePage(code) });
  }
  return [
    { id: 'open', label: t('menu.open'), onSelect: () => viewStore.getState().openWork(work.id, work.cover_id, work.title) },
    { id: 'info', label: t('menu.info'), children: info },
    { ...getInfo, separated: true },
    make,
    favourite,
    tag,
    ...shelfItems,
    remove,
  ];
}

// The requests of work menus, counted: only the newest one may open.
let menuRequests = 0;

// Builds the work's menu and hands it to `place`, unless another work menu
// was asked for, or another menu opened, while it was being built: a late
// answer never replaces the menu in front of the user.
export async function openWorkMenu(
  client: QueryClient,
  work: Work,
  shelf: number | null,
  locale: Locale,
  place: (items: MenuItem[]) => void,
): Promise<void> {
  const request = ++menuRequests;
  const serial = contextMenuState.getState().serial;
  const items = await workMenu(client, work, shelf, locale);
  if (request !== menuRequests || contextMenuState.getState().serial !== serial) return;
  place(items);
}
