import { describe, expect, it } from 'vitest';
import { formatMessage, messageParameters, messageSyntaxError } from '../format';
import { LOCALES } from '../locales';
import { mainCatalogues } from '../main';
import { translate, type MessageLookup } from '../translator';
import { en } from './en';
import { extraCatalogues } from './index';
import { ja } from './ja';
import { ko } from './ko';
import { zh } from './zh';

// Every key the views may ask the second catalogue for: group, number of
// keys, and the names after the group's prefix.
const GROUPS: [string, number, string][] = [
  ['dl', 94,
      'readError saveError button fetchAll fetchOne refetch fetchMissing missingChip ' +
      'autoFetch collecting bulkTitle bulkLead bulkStart bulkNone pace consentTitle ' +
      'consentLead consentShort consent1 consent2 consent3 consent4 consentNote ' +
      'consentOnly cancel later agree progress progressInline statusShort statusError ' +
      'eta retrying blocked stalled paused pause resume retry stop stopAsk stopYes ' +
      'summary summaryShort summaryFailed summaryNoCode lastResult dismiss failedStart ' +
      'banner bannerClose section source open copied refetchWait none notFound error ' +
      'queued noCode already release type age age.1 age.2 age.3 role.other genres ' +
      'editions inLibrary fetchedAt settingsTitle settingsLead stateOn stateOff enable ' +
      'withdraw withdrawAsk withdrawYes genresSetting genresHint genresOffAsk ' +
      'genresOffYes consentRequired pickLead fetchPicked pickMissing picking ' +
      'pickedMissing pickedNone unreachable unreachableRetrying'],
  ['side', 22,
      'section studio voiceActors circles genres more less none openIndex toggle ' +
      'missing.voice_actor missing.circle missing.genre fetchShort fetching genresOff ' +
      'fillInfo fillBadge shelves newShelf shelvesEmpty organize'],
  ['field', 7,
      'circle voice_actor illustrator writer composer genre language'],
  ['source', 7,
      'readme folder file tag ocr user dlsite'],
  ['info', 26,
      'button title hint close sectionCredits sectionTags sectionSubtitles tags addTag ' +
      'add removeTag namesHint save suggestions accept reject applied rejected undo ' +
      'reread empty unsavedAsk unsavedClose unsavedKeep studio hide'],
  ['metadata', 6,
      'working none manage noMatch button hint'],
  ['groups', 12,
      'uncategorized voice_actor circle genre none all empty missingList countPeople ' +
      'countCircles countGenres suggestions'],
  ['fill', 12,
      'title lead missingCounts rereadTitle reread rereadNote suggestionsTitle ' +
      'noSuggestions fileToolsTitle fileToolsNote autotagAsk autotagYes'],
  ['org', 33,
      'title lead stats analyze analyzed suggestionsTitle noSuggestions layoutTitle ' +
      'layoutLead scope scopePicked scopeAll template custom tokens plan apply undo ' +
      'viewResult moves skipped moveDir moveFile history state.planned state.running ' +
      'state.done state.failed state.undone state.skipped notBack split confirm'],
  ['reason', 6,
      'ALREADY_IN_PLACE NESTED_LIBRARY_FOLDER MULTIPLE_ROOTS TARGET_INSIDE_WORK ' +
      'NO_FILES TEMPLATE_EMPTY'],
  ['st', 78,
      'title lead new work searchWork lang lang.en lang.ko lang.zh lang.zh-hant lang.ja ' +
      'lang.es lang.fr lang.de rights rights.own_work rights.licensed rights.personal ' +
      'rightsNote licensor translator reviewer create projects noProjects lines ' +
      'statusLabel status.draft status.review status.final back delete deleteAsk ' +
      'deleteYes acceptMachine qa qaNone qaCount glossary seed term target termDelete ' +
      'add export bilingual importTitle importTsv pack packPersonal packErrors saved ' +
      'exported imported applyPlayer applied col.time col.source col.machine col.final ' +
      'lock unlock lineSaved noLines noTranscript makeSubtitles making legal buyer ' +
      'buyerLead openPack packResult packUnmatched packTooLarge filled fillNeedsPack fillNothing exportedEmpty'],
  ['own', 15,
      'title attach remove choose mine machine done unmatched removed hint ' +
      'err.SUBTITLE_NO_TRACK err.SUBTITLE_AMBIGUOUS err.SUBTITLE_NO_TRANSCRIPT ' +
      'err.SUBTITLE_EMPTY err.other'],
  ['qa', 9,
      'EMPTY UNTRANSLATED TOO_LONG CPS SHORT OVERLAP GLOSSARY INCONSISTENT NUMBERS'],
  ['shelf', 17,
      'new newName newInside open rename renameTitle more delete deleteAsk deleteYes ' +
      'moveTo newAndMove takeOut moveShelf toTop count hint'],
  ['view', 1,
      'groups'],
  ['sel', 6,
      'tag tagTitle tagPrompt tagExisting tagDone organize'],
  ['missing', 3,
      'voice_actor circle genre'],
  ['menu', 16,
      'open info dlsite dlsiteAgain noCode make cancelMake favorite unfavorite tag ' +
      'people dlsitePage studio hide picked more'],
  ['opts', 17,
      'button sort sort.added sort.release_desc sort.release_asc sortHint type typeAll ' +
      'typeNone allAges allAgesHint fetchHint fetchLink chipType chipAllAges worksOnly ' +
      'reset'],
  ['settings', 2,
      'sectionDlsite shortcuts'],
  ['viewer', 1,
      'shortcuts'],
  ['export', 1,
      'vtt'],
  ['speech', 8,
      'waiting waitingHelp install filesFound ask askNoSize failed failedMirror'],
  ['shell', 1,
      'subtitledRule'],
  ['sidebar', 2,
      'rescanStarted rescanDone'],
];

const KEYS = GROUPS.flatMap(([group, , names]) => names.split(' ').map((name) => `${group}.${name}`));

// English texts that other parts of the interface quote for these keys; the
// views and their tests rely on them word for word.
const QUOTED_ENGLISH: [string, string][] = [
  ['dl.readError', "Couldn't load work info"],
  ['dl.saveError', "Couldn't save"],
  ['dl.button', 'Get info ({count})'],
  ['dl.fetchOne', 'Get info'],
  ['dl.refetch', 'Refresh info'],
  ['dl.pace', 'One every 2 s · reuse cached information'],
  ['dl.consentOnly', 'Agree'],
  ['dl.cancel', 'Cancel'],
  ['dl.later', 'Later'],
  ['dl.statusError', "Couldn't get info"],
  ['dl.eta', 'about {minutes} min'],
  ['dl.retrying', 'Slow response · retrying soon'],
  ['dl.blocked', 'Source refused the request · retry at {time} · {done}/{total}'],
  ['dl.stalled', 'No connection · stopped · {done}/{total}'],
  ['dl.paused', 'Info paused {done}/{total}'],
  ['dl.pause', 'Pause'],
  ['dl.resume', 'Resume'],
  ['dl.retry', 'Retry'],
  ['dl.stop', 'Stop…'],
  ['dl.stopAsk', 'Stop the remaining {count}?'],
  ['dl.stopYes', 'Stop'],
  ['dl.summaryFailed', 'failed {count}'],
  ['dl.summaryNoCode', 'No work ID {count}'],
  ['dl.lastResult', 'Last result'],
  ['dl.dismiss', 'Close'],
  ['dl.source', 'Source: DLsite'],
  ['dl.open', 'Open DLsite page'],
  ['dl.copied', 'Link copied · paste in a browser'],
  ['dl.refetchWait', 'Once per 30 days · again from {date}'],
  ['dl.none', 'No external info yet'],
  ['dl.notFound', 'Work not found at the source'],
  ['dl.error', 'Last fetch failed'],
  ['dl.age.1', 'All ages'],
  ['dl.age.2', 'R15'],
  ['dl.age.3', 'Adult'],
  ['dl.editions', 'Translations & original'],
  ['dl.inLibrary', 'Open this work'],
  ['dl.settingsTitle', 'External info'],
  ['dl.settingsLead', 'Get matching audio work details from DLsite · only the work ID is sent; files stay on this PC'],
  ['dl.stateOn', 'On'],
  ['dl.stateOff', 'Off'],
  ['dl.enable', 'Enable external info'],
  ['dl.withdraw', 'Disable external info…'],
  ['dl.withdrawAsk', 'Disable external info?'],
  ['dl.withdrawYes', 'Turn off'],
  ['dl.genresSetting', 'Also get genre tags'],
  ['dl.genresOffAsk', 'Remove genre tags from DLsite?'],
  ['dl.genresOffYes', 'Remove'],
  ['dl.consentRequired', 'Consent needed for external info'],
  ['side.section', 'Categories'],
  ['side.studio', 'Subtitle Studio'],
  ['side.voiceActors', 'Voice actors'],
  ['side.circles', 'Circles'],
  ['side.genres', 'Genres'],
  ['side.toggle', 'Expand/collapse {name}'],
  ['side.missing.voice_actor', 'No voice actor'],
  ['side.missing.circle', 'No circle'],
  ['side.missing.genre', 'No genre'],
  ['side.shelves', 'Shelves'],
  ['side.newShelf', 'New shelf'],
  ['side.shelvesEmpty', 'No shelves'],
  ['field.illustrator', 'Illustration'],
  ['info.button', 'Work info'],
  ['info.accept', 'Apply'],
  ['info.reject', 'Ignore'],
  ['metadata.working', 'Checking info…'],
  ['metadata.button', 'Get info'],
  ['groups.empty', 'Nothing grouped'],
  ['groups.missingList', 'View list'],
  ['fill.title', 'Get info'],
  ['fill.rereadTitle', 'Re-read from names'],
  ['fill.reread', 'Re-read all works'],
  ['fill.suggestionsTitle', 'To review'],
  ['fill.noSuggestions', 'Nothing to review'],
  ['fill.fileToolsTitle', 'File info tools'],
  ['fill.autotagAsk', 'Tag all works by folder name?'],
  ['fill.autotagYes', 'Tag'],
  ['org.stats', '{works, plural, one {# work} other {# works}} · {cv} with voice actors · {circle} with circle · {people, plural, one {# voice actor} other {# voice actors}} · {circles, plural, one {# circle} other {# circles}}'],
  ['org.analyzed', 'Read {works} · applied {applied} · suggested {suggested}'],
  ['org.tokens', 'Fields: {circle} {code} {title} {cv} {cvs} {genre} {year} {lang}'],
  ['org.undo', 'Undo'],
  ['org.viewResult', 'View result'],
  ['org.moves', '{count} to move'],
  ['org.skipped', '{count} skipped'],
  ['org.split', 'Works left in more than one folder ({count})'],
  ['st.title', 'Subtitle Studio'],
  ['st.new', 'New project'],
  ['st.lang.en', 'English'],
  ['st.lang.ko', 'Korean'],
  ['st.lang.zh', 'Simplified Chinese'],
  ['st.lang.zh-hant', 'Traditional Chinese'],
  ['st.lang.ja', 'Japanese'],
  ['st.create', 'Create'],
  ['st.projects', 'Projects'],
  ['st.lines', '{lines, plural, one {# line} other {# lines}} · {machine} machine · {edited} edited · {locked} locked'],
  ['st.back', 'Back to list'],
  ['st.delete', 'Delete project…'],
  ['st.deleteYes', 'Delete'],
  ['st.acceptMachine', 'Fill drafts with machine translation'],
  ['st.qa', 'Quality check'],
  ['st.qaNone', 'No issues'],
  ['st.qaCount', '{errors, plural, one {# error} other {# errors}} · {warnings} to review'],
  ['st.seed', 'Add voice actor and circle names'],
  ['st.termDelete', 'Remove {term}'],
  ['st.bilingual', 'With source'],
  ['st.importTsv', 'Import TSV'],
  ['st.pack', 'Build sale pack'],
  ['st.saved', 'Saved: {path}'],
  ['st.exported', '{count, plural, one {# file} other {# files}} saved'],
  ['st.imported', 'Imported {updated} · ignored {ignored}'],
  ['st.applyPlayer', 'Use as playback subtitles'],
  ['st.applied', '{count, plural, one {# line} other {# lines}} applied to playback'],
  ['st.lineSaved', 'Saved'],
  ['st.noTranscript', 'No lines'],
  ['st.makeSubtitles', 'Make subtitles'],
  ['st.making', 'Making subtitles…'],
  ['st.buyer', 'Purchased subtitle pack'],
  ['st.openPack', 'Open purchased pack…'],
  ['st.packResult', '{matched}/{tracks, plural, one {# track} other {# tracks}} found · {lines, plural, one {# line} other {# lines}} · {files, plural, one {# subtitle file} other {# subtitle files}}'],
  ['st.packUnmatched', 'Tracks not found: {names}'],
  ['st.packTooLarge', 'Not imported, larger than 8 MiB: {names}'],
  ['own.title', 'My subtitles'],
  ['own.attach', 'Add a subtitle file…'],
  ['own.remove', 'Remove my subtitles'],
  ['own.choose', 'Subtitles shown'],
  ['own.mine', 'Mine'],
  ['own.machine', 'AI'],
  ['own.done', '{track} · {count, plural, one {# line} other {# lines}} added'],
  ['own.unmatched', ' ({count, plural, one {# line} other {# lines}} with no matching time left out)'],
  ['own.removed', 'My subtitles were removed'],
  ['own.hint', 'You can also drop a subtitle file (.srt .vtt .lrc) on the window'],
  ['own.err.SUBTITLE_NO_TRACK', 'No track with a matching name. Open the track, then add the file'],
  ['own.err.SUBTITLE_AMBIGUOUS', 'Several tracks have this name. Open the track, then add the file'],
  ['own.err.SUBTITLE_NO_TRANSCRIPT', "Make this track's subtitles first"],
  ['own.err.SUBTITLE_EMPTY', 'No subtitles could be read from the file'],
  ['own.err.other', 'The subtitles could not be added'],
  ['qa.EMPTY', 'empty'],
  ['qa.UNTRANSLATED', 'untranslated'],
  ['qa.TOO_LONG', 'line too long'],
  ['qa.CPS', 'reads too fast'],
  ['qa.SHORT', 'too brief'],
  ['qa.OVERLAP', 'overlap'],
  ['qa.GLOSSARY', 'glossary'],
  ['qa.INCONSISTENT', 'inconsistent'],
  ['qa.NUMBERS', 'numbers differ'],
  ['shelf.newName', 'New shelf'],
  ['shelf.newInside', 'New shelf inside'],
  ['shelf.open', 'Open'],
  ['shelf.rename', 'Rename'],
  ['shelf.renameTitle', 'Rename this shelf'],
  ['shelf.more', '{name} menu'],
  ['shelf.delete', 'Delete shelf…'],
  ['shelf.deleteYes', 'Delete'],
  ['shelf.moveTo', 'Add to shelf'],
  ['shelf.newAndMove', 'Add to new shelf'],
  ['shelf.takeOut', 'Remove from shelf'],
  ['shelf.moveShelf', 'Move to another shelf'],
  ['shelf.toTop', 'Top level'],
  ['shelf.count', '{works, plural, one {# work} other {# works}} · {shelves, plural, one {# shelf} other {# shelves}}'],
  ['sel.tag', 'Tag…'],
  ['sel.tagTitle', 'Add tags'],
  ['sel.tagPrompt', 'Tags to add (comma-separated)'],
  ['sel.tagDone', 'Tagged {works, plural, one {# work} other {# works}}: {names}'],
  ['opts.sort', 'Sort'],
  ['opts.sort.added', 'Date added'],
  ['opts.sort.release_desc', 'Release date, newest'],
  ['opts.sort.release_asc', 'Release date, oldest'],
  ['opts.type', 'Work type'],
  ['opts.typeAll', 'All types'],
  ['opts.allAges', 'All-ages only'],
  ['opts.fetchHint', 'Release date and type need additional info'],
  ['opts.fetchLink', 'Get info'],
  ['opts.chipType', 'Type: {label}'],
  ['opts.chipAllAges', 'All ages only'],
  ['opts.reset', 'Reset filters'],
  ['settings.shortcuts', 'Space play/pause · ←/→ previous/next track · C subtitles · Esc close · Ctrl/Shift+click select works'],
  ['viewer.shortcuts', 'Space play · ←/→ track · C subtitles · Esc close'],
  ['export.vtt', 'Subtitle file (.vtt)'],
];

// Characters written differently in the two scripts, as they occur in this
// catalogue: a Simplified one in a Traditional text (or the reverse) is a
// slip of the input method.
const SIMPLIFIED_ONLY =
  '与个为义乐书买于仅从优会体余关内击划创删别剧动单历发叠号后启员响团图声复夹对导将' +
  '层并库应开弃录径态拥择数无时显暂术机权条来构标检没浏状画确称筛签简类约级细终结绝' +
  '继续缓编获补视览计认议记设证识词译试询该详语误说请读败质购贴轨载辑输过还这连适选' +
  '里钟链销锁错长闭问间阅队随隐韩页顶项预频题额龄';
const TRADITIONAL_ONLY =
  '並佈來個傳僅優儲內刪創劇動匯員問啟單團夾將專尋對層庫後徑從復愛態應捨擁擇敗數於時' +
  '暫書會條棄構樂標機檔檢欄權歷沒瀏為無狀獲現產畫疊發確稱篩簡籤紀約級細終結絕線編緩' +
  '繼續聲與蒐號術補裡製複視覽訂計訊設詞詢試該詳認語誤說請證識譯議讀變販買貼資質購軌' +
  '載輯輸這連過適選還錄錯鎖鐘長閉開間閱關隊隨隱韓頁頂項預題額類顯餘體點齡';

const sorted = (keys: Iterable<string>) => [...keys].sort();
const chineseTexts = (text: string | readonly string[]) =>
  typeof text === 'string' ? [text] : [...text];

describe('second catalogue', () => {
  it('holds exactly the listed keys, each with a text in every map', () => {
    for (const [group, count, names] of GROUPS) expect(names.split(' '), group).toHaveLength(count);
    expect(KEYS).toHaveLength(402);
    expect(new Set(KEYS).size).toBe(402);
    for (const [name, map] of [['ko', ko], ['ja', ja], ['en', en], ['zh', zh]] as const) {
      expect(sorted(Object.keys(map)), name).toEqual(sorted(KEYS));
      for (const [key, text] of Object.entries(map)) {
        for (const one of chineseTexts(text)) expect(one.trim(), `${name} ${key}`).not.toBe('');
      }
    }
  });

  it('stores 40 Chinese texts shared by both scripts and 361 distinct pairs', () => {
    const values = Object.values(zh);
    const single = values.filter((text) => typeof text === 'string');
    const pairs = values.filter((text) => typeof text !== 'string');
    expect(single).toHaveLength(40);
    expect(pairs).toHaveLength(362);
    for (const pair of pairs) {
      expect(pair).toHaveLength(2);
      expect(pair[0], pair[1]).not.toBe(pair[1]);
    }
  });

  it('keeps the Simplified and Traditional texts in their own scripts', () => {
    const wrong: string[] = [];
    for (const [key, text] of Object.entries(zh)) {
      const [hans, hant] = typeof text === 'string' ? [text, text] : text;
      for (const char of hans) if (TRADITIONAL_ONLY.includes(char)) wrong.push(`${key} Hans ${char}`);
      for (const char of hant) if (SIMPLIFIED_ONLY.includes(char)) wrong.push(`${key} Hant ${char}`);
    }
    expect(wrong).toEqual([]);
  });

  it('gives the Simplified view the first of a pair, the Traditional view the second', () => {
    const hans = extraCatalogues['zh-Hans'];
    const hant = extraCatalogues['zh-Hant'];
    for (const key of KEYS) {
      const text = zh[key as keyof typeof zh];
      if (typeof text === 'string') {
        expect(hans[key as keyof typeof hans]).toBe(text);
        expect(hant[key as keyof typeof hant]).toBe(text);
      } else {
        expect(hans[key as keyof typeof hans]).toBe(text[0]);
        expect(hant[key as keyof typeof hant]).toBe(text[1]);
      }
    }
    expect(translate('zh-Hans', 'dl.stopAsk', { count: 3 })).toBe('停止剩余的 3 部？');
    expect(translate('zh-Hant', 'dl.stopAsk', { count: 3 })).toBe('停止剩餘的 3 部？');
    expect(translate('zh-Hant', 'source.dlsite')).toBe('DLsite');
  });

  it('shares no key with the main catalogue', () => {
    const main = new Set(LOCALES.flatMap((locale) => Object.keys(mainCatalogues[locale])));
    expect(KEYS.filter((key) => main.has(key))).toEqual([]);
  });

  it('uses the same placeholders in every language, and every text parses', () => {
    for (const key of KEYS) {
      const english = extraCatalogues.en[key as keyof typeof en];
      const names = sorted(messageParameters(english));
      for (const locale of LOCALES) {
        const text = extraCatalogues[locale][key as keyof typeof en];
        expect(messageSyntaxError(text), `${locale} ${key}: ${text}`).toBeNull();
        expect(sorted(messageParameters(text)), `${locale} ${key}`).toEqual(names);
        const params = Object.fromEntries(names.map((name) => [name, 7]));
        expect(formatMessage(text, params, locale), `${locale} ${key}`).not.toMatch(/[{}]/);
      }
    }
  });

  it('matches the quoted English texts exactly', () => {
    const quoted = new Map(QUOTED_ENGLISH);
    expect(quoted.size).toBe(QUOTED_ENGLISH.length);
    for (const [key, text] of quoted) expect(en[key as keyof typeof en], key).toBe(text);
  });

  it('formats through the language it was made for', () => {
    const english: MessageLookup = (key, params) => translate('en', key, params);
    expect(english('dl.blocked', { time: '3/4 05:06', done: 1234, total: 2000 })).toBe(
      'Source refused the request · retry at 3/4 05:06 · 1,234/2,000',
    );
    expect(english('st.lines', { lines: 10, machine: 4, edited: 3, locked: 1 })).toBe(
      '10 lines · 4 machine · 3 edited · 1 locked',
    );
    expect(english('own.unmatched', { count: 2 })).toBe(' (2 lines with no matching time left out)');
    expect(translate('ko', 'dl.eta', { minutes: 2 })).toBe('약 2분');
    expect(translate('ja', 'org.moves', { count: 5 })).toBe('移動予定 5');
  });
});
