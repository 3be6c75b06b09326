// A work's stored store record as `dlsite_work` answers it.
import { count } from './records';

export interface StoreCredit {
  role: string;
  name: string;
}

export interface StoreWork {
  code: string;
  state: string;
  title: string | null;
  titleKana: string | null;
  circle: string | null;
  creators: StoreCredit[];
  releaseDate: string | null;
  workType: string | null;
  workTypeLabel: string | null;
  ageCategory: number | null;
  translations: string[];
  genres: string[];
  fetchedMs: number | null;
}

const text = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value : null);

function names(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value
    .map((item) => text(item) ?? text((item as { name?: unknown } | null)?.name))
    .filter((name): name is string => name !== null);
}

// The record, or null when the work has none.
export function readStoreWork(value: unknown): StoreWork | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  const code = text(raw.code);
  if (code === null) return null;
  const circle = raw.circle;
  const creators = Array.isArray(raw.creators)
    ? raw.creators
        .map((item) => item as { role?: unknown; name?: unknown } | null)
        .filter((item) => item && text(item.name) !== null)
        .map((item) => ({ role: typeof item!.role === 'string' ? item!.role : '', name: text(item!.name)! }))
    : [];
  const age = raw.ageCategory;
  const fetched = count(raw.fetchedMs);
  return {
    code,
    state: typeof raw.state === 'string' ? raw.state : 'ok',
    title: text(raw.title),
    titleKana: text(raw.titleKana),
    circle: typeof circle === 'string' ? text(circle) : text((circle as { name?: unknown } | null)?.name),
    creators,
    releaseDate: text(raw.releaseDate),
    workType: text(raw.workType),
    workTypeLabel: text(raw.workTypeLabel),
    ageCategory: age === 1 || age === 2 || age === 3 ? age : null,
    translations: names(raw.translations),
    genres: names(raw.genres),
    fetchedMs: fetched > 0 ? fetched : null,
  };
}

export const CREDIT_ROLES = ['voice_actor', 'illustrator', 'writer', 'composer'] as const;
export type CreditGroup = (typeof CREDIT_ROLES)[number] | 'other';

// Credits grouped by role in the fixed order, every other role last.
export function groupCredits(creators: readonly StoreCredit[]): [CreditGroup, string[]][] {
  const groups = new Map<CreditGroup, string[]>();
  for (const { role, name } of creators) {
    const group: CreditGroup = (CREDIT_ROLES as readonly string[]).includes(role) ? (role as CreditGroup) : 'other';
    groups.set(group, [...(groups.get(group) ?? []), name]);
  }
  return [...CREDIT_ROLES, 'other' as const]
    .filter((group) => groups.has(group))
    .map((group) => [group, groups.get(group)!]);
}
