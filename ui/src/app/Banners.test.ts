import { describe, expect, it } from 'vitest';
import { decodeErrorText } from '../i18n/errors';
import { namingArchive } from './Banners';

describe('scan texts about one archive', () => {
  const shown = (text: string) => namingArchive(text, decodeErrorText(text, 'en'));

  it.each([
    ['a nested archive left packed', 'ZIP_UNSUPPORTED {"archive":"/lib/RJ01 Night.zip"}', 'ZIP format not supported · /lib/RJ01 Night.zip'],
    ['an archive that cannot be read', 'ZIP_UNREADABLE {"archive":"/lib/b.zip"}', "ZIP can't be read · /lib/b.zip"],
    // The clash message names the archive itself: not twice.
    ['a clashing entry', 'zip_entry_clash {"archive":"/lib/w.zip","entry":"a/x"}', 'Skipped a/x in /lib/w.zip: a file and a folder share its name'],
    ['shortened names', 'zip_entry_shortened {"archive":"/lib/w.zip","entry":"a/long.mp3","count":"1"}', 'Shortened 1 name too long for the file system in /lib/w.zip, such as a/long.mp3'],
    ['a bare code', 'ZIP_UNSUPPORTED', 'ZIP format not supported'],
  ])('%s', (_, text, expected) => {
    expect(shown(text)).toBe(expected);
  });

  it('leaves a message that is not a text as it is', () => {
    expect(namingArchive({ key: 'shell.rescanSkipped', params: { count: 1 } }, 'Skipped 1')).toBe('Skipped 1');
  });
});
