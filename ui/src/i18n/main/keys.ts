// The main catalogue's keys are the Korean map's keys: Korean is the base
// language, and every other language's map must hold exactly these keys.
import type { ko } from './ko';

export type MainKey = keyof typeof ko;
export type MainCatalogue = Readonly<Record<MainKey, string>>;
