// The second catalogue's keys are the Korean map's keys; every other map
// must hold exactly these keys.
import type { ko } from './ko';

export type ExtraKey = keyof typeof ko;
export type ExtraCatalogue = Readonly<Record<ExtraKey, string>>;
// Chinese: one text for both scripts, or [Simplified, Traditional].
export type ChineseText = string | readonly [simplified: string, traditional: string];
export type ChineseExtraCatalogue = Readonly<Record<ExtraKey, ChineseText>>;
