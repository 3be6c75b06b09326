// The settings' sections in order, and which one the scroll position makes
// current.
import type { SettingsSection } from '../stores';

export const SECTIONS: readonly SettingsSection[] = ['general', 'subtitles', 'dlsite', 'library', 'data'];

// Within this many pixels of the bottom the last section is current.
export const BOTTOM_SLACK_PX = 4;
// A section is current once its top is at most this far below the top.
export const TOP_LINE_PX = 64;

export interface ScrollPlace {
  scrollTop: number;
  clientHeight: number;
  scrollHeight: number;
  // Each section's top relative to the scroll area's visible top.
  tops: readonly number[];
}

export function currentSection(place: ScrollPlace): SettingsSection {
  if (place.scrollTop + place.clientHeight >= place.scrollHeight - BOTTOM_SLACK_PX) return 'data';
  let current: SettingsSection = SECTIONS[0];
  place.tops.forEach((top, index) => {
    if (top <= TOP_LINE_PX && index < SECTIONS.length) current = SECTIONS[index];
  });
  return current;
}
