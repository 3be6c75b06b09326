// Automatic tagging: tokens and matching, the first-token index, the pass
// over a real catalogue and the write of its links.
#include "catalog_ext/tasks.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/storage.h"
#include "support/await_task.h"
#include "support/temp_dir.h"
#include "support/writer_sql.h"
#include "text/unicode.h"

namespace corvale::catalog_ext {
namespace {

using testing::writer_exec;
using testing::writer_insert;
using testing::writer_query_int64;

// The stored blob of a UTF-8 path as a SQL literal: UTF-16LE units in hex.
std::string blob_literal(std::string_view utf8) {
  // Builds a blob literal X'..', so that the bytes, zero bytes among them, can stand inside the
  // SQL text.
  std::string hex = "X'";
  // Writes one 16-bit unit low byte first: 'a' (0x61) becomes "6100". Swapping the two halves
  // would store UTF-16BE.
  auto unit = [&hex](uint32_t u) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X%02X", u & 0xFF, (u >> 8) & 0xFF);
    hex += buf;
  };
  for (char32_t c : text::decode_utf8(utf8)) {
    // Code points above U+FFFF take two units. For U+1F600 the offset is 0xF600: its upper ten
    // bits 0x3D give 0xD83D, its lower ten bits 0x200 give 0xDE00, so the hex is "3DD800DE".
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return hex + "'";
}

// Wraps text as a SQL string literal and doubles each single quote, so that a name such as O'Neil
// doesn't end the literal early. Double quotes pass unchanged, which lets JSON through as it is.
std::string quoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// A real catalogue in a temporary directory, one per test, with helpers that insert the least a
// row needs and return its id. The inserts go through the writer SQL helpers and the pass runs on
// the same storage, so each test sees its own rows alone.
class Catalogue {
 public:
  // Throws on a failed open, since a constructor has no result to return and ASSERT macros can't
  // be used in one.
  Catalogue() {
    storage::StorageConfig config;
    config.read_connections = 2;
    auto s = storage::open_storage(dir_.path() + "/catalog.sqlite", config);
    if (!s.ok()) throw std::runtime_error(storage::to_string(s.error()));
    storage_ = std::move(s).value();
  }

  const storage::Storage& storage() const { return *storage_; }

  // Stores "/" plus the name as both native path and key. A name such as "lib/child" therefore
  // makes a root whose path lies under that of "lib", while the two stay separate rows with
  // separate ids.
  int64_t root(std::string_view name) {
    return writer_insert(storage(),
                         "INSERT INTO library_root(native_path,path_key,display_name) VALUES(" +
                             blob_literal(std::string("/") + std::string(name)) + "," +
                             blob_literal(std::string("/") + std::string(name)) + "," +
                             quoted(name) + ")");
  }

  // A media item with one file; `state` and `primary` of that file.
  int64_t media(int64_t root_id, std::string_view path, std::string_view state = "present",
                bool primary = true) {
    // The item goes in first because the file row refers to its id. Title and times are constants:
    // the tests match on the path alone.
    const int64_t id = writer_insert(
        storage(),
        "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
        "VALUES('audio','t','t',1,1)");
    // Path and key get the same blob, so two files of one root need different paths here if the
    // key is to differ.
    writer_exec(storage(),
                "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
                "byte_size,mtime_ns,state,is_primary) VALUES(" +
                    std::to_string(id) + "," + std::to_string(root_id) + "," + blob_literal(path) +
                    "," + blob_literal(path) + ",'f',0,0," + quoted(state) + "," +
                    (primary ? "1" : "0") + ")");
    // The id of the media item, not of the file row; scopes, credits and tags in these tests refer
    // to this one.
    return id;
  }

  // The aliases are passed as raw JSON text and not built from a list, so that a test can store
  // shapes other than an array of strings.
  int64_t person(std::string_view name, std::string_view aliases_json = "[]") {
    return writer_insert(storage(), "INSERT INTO contributor(name,kind,aliases_json) VALUES(" +
                                        quoted(name) + ",'person'," + quoted(aliases_json) + ")");
  }
  int64_t studio(std::string_view name) {
    return writer_insert(storage(), "INSERT INTO organization(name,kind) VALUES(" + quoted(name) +
                                        ",'circle')");
  }
  // The name serves as key and display name alike. The namespace is a parameter because only tags
  // in "user" take part in the pass.
  int64_t tag(std::string_view name, std::string_view ns = "user") {
    return writer_insert(storage(),
                         "INSERT INTO tag(namespace,canonical_key,display_name) VALUES(" +
                             quoted(ns) + "," + quoted(name) + "," + quoted(name) + ")");
  }

  // For queries that give one integer; a column that may be NULL is wrapped in coalesce by the
  // caller.
  int64_t value(const std::string& sql) { return writer_query_int64(storage(), sql); }
  int64_t revision(int64_t media_id) {
    return value("SELECT revision FROM media_item WHERE id=" + std::to_string(media_id));
  }

  // Runs the pass to its end before returning, so a test can query the written links right after
  // it. A trace, when given, receives the size of each page read; a default scope means the whole
  // library and every kind of link.
  Result<AutoTagCounts, storage::StorageError> pass(AutoTagScope scope = {},
                                                    AutoTagTrace* trace = nullptr) {
    return testing::await_on_runtime(run_auto_tag_pass(storage(), std::move(scope), trace));
  }

 private:
  // Declared before the storage: members are destroyed in reverse order, so the database is closed
  // before its directory goes away.
  corvale::testing::TempDir dir_;
  // Optional because it can only be filled in the constructor body, once the open has succeeded.
  std::optional<storage::Storage> storage_;
};

// Gives the short code of a refusal, such as INVALID_IDS. Any other error gives its full text, so
// a failed comparison prints what really went wrong.
std::string refusal_code(const storage::StorageError& e) {
  if (const auto* r = std::get_if<storage::Refusal>(&e.value)) return std::string(r->code);
  return storage::to_string(e);
}

TEST(AutoTagTokens, SplitAndLowerCase) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  // Runs of separators leave no empty tokens, so text made of separators alone gives an empty
  // list. Path slashes, backslashes, dots and Unicode spaces separate alike, which is why a file
  // extension becomes a token of its own.
  const Case cases[] = {
      {"Circle Name/RJ123456 (Voice Actor)/01.mp3",
       {"circle", "name", "rj123456", "voice", "actor", "01", "mp3"}},
      {"--a..b__(c)[d]\\e/", {"a", "b", "c", "d", "e"}},
      {"a\u3000b\u00a0c\u2028d\te", {"a", "b", "c", "d", "e"}},
      // Other punctuation stays inside tokens; the brackets and colons of
      // credit fields separate.
      {"a,b!c", {"a,b!c"}},
      {"a\u3010Mika\u3011x:y\uff1az", {"a", "mika", "x", "y", "z"}},
      // Full-width letters are lower-cased but not folded to ASCII.
      {"\uff21\uff22\uff23", {"\uff41\uff42\uff43"}},
      // Final sigma decided inside each token.
      {"\u039f\u0394\u039f\u03a3.\u03a3\u0391", {"\u03bf\u03b4\u03bf\u03c2", "\u03c3\u03b1"}},
      {"", {}},
      {" ._ ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(name_tokens(c.text), c.tokens) << c.text;
}

// A name matches when its tokens stand in the text as whole tokens, next to each other and in the
// same order. "Mika" is thus found in "mika_ep1", which splits at the underscore, but not in
// "mikado".
TEST(AutoTagTokens, TokenRunMatch) {
  struct Case {
    const char* name;
    const char* text;
    bool match;
  };
  // A name without tokens, "" or "..", must match nothing; taken as an empty run it would
  // otherwise be found in every path. A name with more tokens than the text can't match either.
  const Case cases[] = {
      {"Voice Actor", "Circle Name/RJ123456 (Voice Actor)/01.mp3", true},
      {"Actor Voice", "Circle Name/RJ123456 (Voice Actor)/01.mp3", false},
      {"Mika", "[Mika] voice 01.wav", true},
      {"Mika", "mika_ep1", true},
      {"Mika", "mikado.wav", false},
      {"ABC", "\uff21\uff22\uff23/01.wav", false},
      {"ABC", "abc/01.wav", true},
      {"Mika", "\u3010Mika\u3011track.wav", true},
      {"Mika", "[Mika]track.wav", true},
      {"A", "x/a/01.wav", true},
      {"", "x/a/01.wav", false},
      {"..", "x/a/01.wav", false},
      {"a b c", "a b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contains_token_run(c.name, c.text), c.match) << c.name << " in " << c.text;
  }
}

// The forms in which voice-work paths credit their voice actors.
TEST(AutoTagTokens, VoiceActorPathForms) {
  struct Case {
    const char* path;
    bool match;  // holds the person 七海ことり
  };
  // The brackets and colons split the name from its credit mark. Where no separator stands between
  // "CV" and the name, the mark has to be cut off by itself, in half-width and full-width letters.
  const Case cases[] = {
      {"サークル/【CV:七海ことり】癒やしの耳かき/01.mp3", true},
      {"【CV：七海ことり】癒やしの耳かき/01.mp3", true},
      {"癒やしの耳かき【CV七海ことり】/01.mp3", true},
      {"癒やしの耳かき（CV：七海ことり）/01.mp3", true},
      {"癒やしの耳かき(CV.七海ことり)/01.mp3", true},
      {"癒やしの耳かき［ＣＶ：七海ことり］/01.mp3", true},
      {"癒やしの耳かき「ＣＶ七海ことり」/01.mp3", true},
      {"『七海ことり』/01.mp3", true},
      {"[CV 七海ことり] 耳かき/01.mp3", true},
      {"RJ01234567 cv_七海ことり/01.mp3", true},
      {"七海ことり/02 おやすみ.wav", true},
      // A longer name or another name in the same field is no match.
      {"【CV:七海ことりん】/01.mp3", false},
      {"【CV:七海】/01.mp3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contains_token_run("七海ことり", c.path), c.match) << c.path;
  }
  // "CV" stays part of words that only begin with it.
  EXPECT_EQ(name_tokens("CVS cv2 ＣＶＳ"), (std::vector<std::string>{"cvs", "cv2", "ｃｖｓ"}));
  // Here a Japanese letter follows the mark directly, so it becomes its own token. Left joined,
  // the token would be "cv七海ことり" and the whole-token match for the person would fail.
  EXPECT_EQ(name_tokens("【CV七海ことり】"), (std::vector<std::string>{"cv", "七海ことり"}));
}

// Longer matches come first, and equal ones go by lower id. For this path entry 9 matches three
// words through its alias, entry 3 matches two, and entries 2 and 5 match one each, which gives 9,
// 3, 2, 5 whatever the order of the dictionary.
TEST(AutoTagTokens, MatchOrderAndAliases) {
  const std::vector<NameCandidate> dictionary = {
      {5, "Voice", {}},
      {3, "Voice Actor", {}},
      {9, "Other", {"Voice Actor Studio"}},
      {2, "Actor", {}},
      {7, "Nothing", {"absent"}},
  };
  const auto ids = collect_name_matches("Voice Actor Studio/01.wav", dictionary);
  EXPECT_EQ(ids, (std::vector<int64_t>{9, 3, 2, 5}));
  // The index takes tokens where the full comparison takes text; both must agree on the order too,
  // not just on the set of ids.
  EXPECT_EQ(NameIndex(dictionary).matches(name_tokens("Voice Actor Studio/01.wav")), ids);
  EXPECT_TRUE(collect_name_matches("zzz", dictionary).empty());
}

// The index must give what the comparison with every entry gives, over
// dictionaries with shared first tokens, repeated tokens and aliases.
TEST(AutoTagTokens, FirstTokenIndexMatchesFullComparison) {
  // The fixed seed makes a failure repeatable with the same standard library. Another library may
  // draw other cases, since the standard leaves the algorithm of uniform_int_distribution open.
  std::mt19937 rng(20261220);
  // Few words, some equal after lower-casing ("Mika" and "mika"), so that entries often share a
  // first token or repeat one.
  const std::vector<std::string> words = {"a", "b", "c", "Mika", "mika", "voice", "actor",
                                          "\u03a3", "x", "\uff21"};
  // The empty separator glues words together: "a" and "b" give the single token "ab", which
  // neither word alone may match.
  const std::vector<std::string> seps = {" ", "/", "_", "-", "", "."};
  // Gives 0 to n-1. It needs n of at least 1, as n - 1 would wrap around for 0.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  // One to max_words words, with a separator only between two of them.
  auto phrase = [&](size_t max_words) {
    std::string s;
    const size_t n = pick(max_words) + 1;
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) s += seps[pick(seps.size())];
      s += words[pick(words.size())];
    }
    return s;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<NameCandidate> dictionary;
    // From 0 to 29 entries, so an empty dictionary is covered as well.
    const size_t entries = pick(30);
    for (size_t i = 0; i < entries; ++i) {
      NameCandidate c;
      c.id = static_cast<int64_t>(pick(20)) + 1;  // ids may repeat
      c.name = phrase(3);
      // The count is drawn once, in the loop's initializer: zero to two aliases.
      for (size_t a = pick(3); a > 0; --a) c.aliases.push_back(phrase(3));
      dictionary.push_back(std::move(c));
    }
    const NameIndex index(dictionary);
    for (int p = 0; p < 20; ++p) {
      const std::string path = phrase(8);
      auto expected = collect_name_matches(path, dictionary);
      // Repeated ids in a dictionary are one entry each in the full
      // comparison; the index reports each id once with its best score.
      std::vector<int64_t> unique;
      // The full comparison lists best matches first, so keeping the first occurrence of an id
      // keeps its best rank. With 4, 7, 4 the list becomes 4, 7.
      for (int64_t id : expected) {
        if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
      }
      // Stops at the first difference and prints the round and the path, enough to find the case
      // again with this seed.
      ASSERT_EQ(index.matches(name_tokens(path)), unique) << "round " << round << ": " << path;
    }
  }
}

TEST(AutoTagIds, ListsAndBlobs) {
  EXPECT_EQ(media_ids_json(std::vector<int64_t>{3, 17}).value(), "[3,17]");
  EXPECT_EQ(media_ids_json(std::vector<int64_t>{}).value(), "[]");
  // Exactly 10000 entries are still accepted. The limit counts entries and not distinct ids, as
  // all of these are 1.
  EXPECT_TRUE(media_ids_json(std::vector<int64_t>(10000, 1)).ok());
  // One entry above the limit, a zero and a negative id. A single bad id refuses the whole list,
  // even next to a valid one.
  const std::vector<int64_t> refused[] = {std::vector<int64_t>(10001, 1), {1, 0}, {-4}};
  for (const auto& ids : refused) {
    auto r = media_ids_json(ids);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(refusal_code(r.error()), "INVALID_IDS");
  }

  struct Case {
    std::string blob;
    std::string text;
  };
  // The lengths are given explicitly because the bytes include zeros, at which a plain literal
  // would end. In the pair, 3D D8 00 DE reads low byte first as 0xD83D 0xDE00, which is U+1F600. A
  // unit without its partner becomes U+FFFD and the text after it is kept, while an odd length
  // gives no text at all.
  const Case blobs[] = {
      {std::string("a\0/\0b\0", 6), "a/b"},
      {std::string("a\0b", 3), ""},                                  // odd length
      {std::string("\x3D\xD8\x00\xDE", 4), "\U0001F600"},           // a surrogate pair
      {std::string("\x3D\xD8z\0", 4), "\uFFFDz"},                  // lone high surrogate
      {std::string("\x80\xDC", 2), "\uFFFD"},                       // an escaped byte
  };
  for (const auto& c : blobs) EXPECT_EQ(path_blob_text(c.blob), c.text);
}

TEST(AutoTagPass, DictionariesFromTheCatalogue) {
  Catalogue cat;
  // Two characters, the shortest name in this test that loads.
  const int64_t ai = cat.person("Ai");
  cat.person("A");  // one character: not loaded
  // The one-character limit holds for names and not for aliases: "A" is dropped as a person above,
  // yet as Bob's alias it matches "x/a/01.wav".
  const int64_t alias = cat.person("Bob", "[\"A\"]");
  // Aliases that are an object and not an array must not keep the person from loading. The path
  // checked below holds both words, and the person must come out once.
  const int64_t object_aliases = cat.person("Mika", "{\"x\":\"Nana\"}");
  // One element that isn't a string voids the whole list: "kei" finds nobody, while the name "Rin"
  // still matches.
  const int64_t number_aliases = cat.person("Rin", "[\"Kei\",3]");
  auto persons = storage::read_leased(cat.storage(), "test", [](sqlite3* db) {
    return read_name_candidates(db, kPerformerCandidatesSql);
  });
  ASSERT_TRUE(persons.ok());
  std::vector<int64_t> loaded;
  for (const auto& c : *persons) loaded.push_back(c.id);
  // The query's row order is not part of what is tested, so the ids are sorted before they are
  // compared.
  std::sort(loaded.begin(), loaded.end());
  EXPECT_EQ(loaded, (std::vector<int64_t>{ai, alias, object_aliases, number_aliases}));

  struct Case {
    const char* path;
    std::vector<int64_t> persons;
  };
  const Case cases[] = {
      {"x/a/01.wav", {alias}},
      {"x/ai/01.wav", {ai}},
      {"nana/mika/01.wav", {object_aliases}},
      {"kei/01.wav", {}},
      {"rin/01.wav", {number_aliases}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect_name_matches(c.path, *persons), c.persons) << c.path;
}

TEST(AutoTagPass, StudiosRankAndPersonsLinked) {
  Catalogue cat;
  const int64_t root = cat.root("lib");
  const int64_t short_studio = cat.studio("Moon");
  // Contains the shorter studio's name, so a path with "Moon Light" matches both and the longer
  // name has to win the single studio field.
  const int64_t long_studio = cat.studio("Moon Light");
  const int64_t tie_low = cat.studio("Star");
  cat.studio("Sky");  // ties with Star; the lower id wins
  // The path holds "Nanami" as one token, which the two-token name can't match; the credit comes
  // from the alias.
  const int64_t performer = cat.person("Nana Mi", "[\"Nanami\"]");
  const int64_t tag = cat.tag("ASMR");
  cat.tag("Moon", "genre");  // not a user tag
  const int64_t first = cat.media(root, "Moon Light/Nanami/01.wav");
  // Names two studios and, through "asmr" before the extension, the tag in other letter case.
  const int64_t second = cat.media(root, "Star Sky/asmr.wav");

  auto counts = cat.pass();
  ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
  // Two items scanned, one performer credit, two studios and one tag. The "Moon" tag of the other
  // namespace adds nothing, though the first path holds that word.
  EXPECT_EQ(*counts, (AutoTagCounts{2, 1, 2, 1}));
  EXPECT_EQ(cat.value("SELECT organization_id FROM media_item WHERE id=" + std::to_string(first)),
            long_studio);
  // If both inserts gave the same id, the check above would not tell the two studios apart.
  EXPECT_NE(long_studio, short_studio);
  EXPECT_EQ(cat.value("SELECT organization_id FROM media_item WHERE id=" + std::to_string(second)),
            tie_low);
  EXPECT_EQ(cat.value("SELECT contributor_id FROM media_credit WHERE role='performer' AND "
                      "media_id=" +
                      std::to_string(first)),
            performer);
  EXPECT_EQ(cat.value("SELECT tag_id FROM manual_tag WHERE accepted=1 AND media_id=" +
                      std::to_string(second)),
            tag);
}

TEST(AutoTagPass, NothingToMatchReadsNoMedia) {
  struct Case {
    const char* name;
    bool with_dictionaries;
    AutoTagScope scope;
  };
  // Ids that a pass with something to match refuses. Success in both cases therefore shows that
  // the pass returns before it looks at the ids.
  const std::vector<int64_t> invalid = {0, -1};
  const std::vector<Case> cases = {
      {"every kind off", true,
       AutoTagScope{.media_ids = invalid, .performers = false, .studios = false, .tags = false}},
      {"empty dictionaries", false, AutoTagScope{.media_ids = invalid}},
  };
  for (const auto& c : cases) {
    Catalogue cat;
    const int64_t root = cat.root("lib");
    cat.media(root, "Moon/01.wav");
    // In the second case this is the only person, so the loaded dictionary is empty although the
    // table is not.
    cat.person("M");  // too short to load
    if (c.with_dictionaries) {
      cat.person("Moon");
      cat.studio("Moon");
      cat.tag("Moon");
    }
    AutoTagTrace trace;
    auto counts = cat.pass(c.scope, &trace);
    ASSERT_TRUE(counts.ok()) << c.name;
    // Even the scanned count stays zero, with a media item there to read; the empty trace confirms
    // that no page was asked for.
    EXPECT_EQ(*counts, AutoTagCounts{}) << c.name;
    EXPECT_TRUE(trace.pages.empty()) << c.name;
  }
}

TEST(AutoTagPass, ScopeAndPages) {
  Catalogue cat;
  const int64_t root = cat.root("lib");
  const int64_t child = cat.root("lib/child");
  // Without a dictionary entry the pass would end early and record no pages at all.
  cat.person("Moon");
  const int64_t in_root = cat.media(root, "Moon/01.wav");
  const int64_t in_child = cat.media(child, "Moon/02.wav");
  // This file and the next match by path, but one is missing and the other isn't primary. Neither
  // may be counted, which leaves two of the four items for the whole library.
  cat.media(root, "Moon/03.wav", "missing");
  const int64_t secondary = cat.media(root, "Moon/04.wav", "present", false);

  struct Case {
    const char* name;
    // Keeps "no id list", meaning all media, apart from "an empty id list", meaning none.
    bool has_ids;
    std::vector<int64_t> ids;
    int64_t root_id;  // 0: none
    uint64_t scanned;
    std::vector<size_t> pages;
  };
  // Reading goes on until a page comes back empty, so each list of pages ends in 0. A root is
  // matched by its id and not by path, so "lib" doesn't take in the files of "lib/child". In the
  // last case the root removes the first id, the secondary file drops out, and one item is left.
  const Case cases[] = {
      {"whole library", false, {}, 0, 2, {2, 0}},
      {"root only", false, {}, root, 1, {1, 0}},
      {"child root", false, {}, child, 1, {1, 0}},
      {"no such root", false, {}, 999, 0, {0}},
      {"empty id list", true, {}, 0, 0, {0}},
      {"ids and root narrow together", true, {in_root, in_child, secondary}, child, 1, {1, 0}},
  };
  // The cases share one catalogue. Links written by an earlier pass don't change the later counts,
  // since scanned counts items read and not items changed.
  for (const auto& c : cases) {
    AutoTagScope scope;
    if (c.has_ids) scope.media_ids = c.ids;
    if (c.root_id != 0) scope.root_id = c.root_id;
    AutoTagTrace trace;
    auto counts = cat.pass(scope, &trace);
    ASSERT_TRUE(counts.ok()) << c.name;
    EXPECT_EQ(counts->scanned, c.scanned) << c.name;
    EXPECT_EQ(trace.pages, c.pages) << c.name;
  }

  // Every id here is valid and the same, so only the length can cause the refusal.
  const std::vector<int64_t> too_many(10001, in_root);
  const std::vector<int64_t> refused[] = {too_many, {in_root, 0}, {-2}};
  for (const auto& ids : refused) {
    AutoTagTrace trace;
    auto counts = cat.pass(AutoTagScope{.media_ids = ids}, &trace);
    ASSERT_FALSE(counts.ok());
    EXPECT_EQ(refusal_code(counts.error()), "INVALID_IDS");
    // The refusal comes before the first page is read.
    EXPECT_TRUE(trace.pages.empty());
  }
  // The ids 1 to 10000, nearly all without a row. Unknown ids are not an error; they just aren't
  // found.
  std::vector<int64_t> most(10000);
  for (size_t i = 0; i < most.size(); ++i) most[i] = static_cast<int64_t>(i) + 1;
  auto accepted = cat.pass(AutoTagScope{.media_ids = most});
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ(accepted->scanned, 2u);
}

TEST(AutoTagPass, FullLastPageIsFollowedByAnEmptyRead) {
  Catalogue cat;
  const int64_t root = cat.root("lib");
  // Gives the pass something to look for, so that it reads pages, without matching any of the
  // paths.
  cat.tag("Never");
  // Makes 512 items, exactly two pages of 256; with any other remainder the last page would be
  // short and this edge would not be reached.
  writer_exec(cat.storage(),
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<512) "
              "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
              "SELECT 'audio','t','t',1,1 FROM n");
  // State and primary flag are left to the column defaults, which the pass must take as a present
  // primary file for the count of 512 to hold. The id in path and key keeps the rows distinct.
  writer_exec(cat.storage(),
              "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
              "byte_size,mtime_ns) SELECT id," +
                  std::to_string(root) + ",CAST(printf('%d',id) AS BLOB),CAST(id AS BLOB),'f',0,0 "
                                         "FROM media_item");
  AutoTagTrace trace;
  auto counts = cat.pass({}, &trace);
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(counts->scanned, 512u);
  // A full page can't tell whether more follows, so a third read is needed to find the end.
  EXPECT_EQ(trace.pages, (std::vector<size_t>{256, 256, 0}));
}

TEST(AutoTagApply, OnlyMissingLinksAreAdded) {
  Catalogue cat;
  const int64_t root = cat.root("lib");
  const int64_t kept_studio = cat.studio("Kept");
  cat.studio("Moon");
  cat.person("Nana");
  cat.person("Rin");
  const int64_t t1 = cat.tag("Rain");
  cat.tag("Ear");
  cat.tag("Sleep");
  const int64_t with_studio = cat.media(root, "Moon/Nana/01.wav");
  const int64_t rejected = cat.media(root, "Rain.wav");
  const int64_t studio_only = cat.media(root, "Moon/02.wav");
  const int64_t many = cat.media(root, "Nana Rin/Rain Ear Sleep.wav");
  // Sets a studio that the path doesn't name, on two items whose path names "Moon". Writing the
  // column directly leaves the revision as it is.
  writer_exec(cat.storage(), "UPDATE media_item SET organization_id=" + std::to_string(kept_studio) +
                                 " WHERE id IN (" + std::to_string(with_studio) + "," +
                                 std::to_string(studio_only) + ")");
  // A rejected tag: the row exists with accepted 0, so a missing link and a refused one can be
  // told apart.
  writer_exec(cat.storage(), "INSERT INTO manual_tag VALUES(" + std::to_string(rejected) + "," +
                                 std::to_string(t1) + ",0,5)");

  auto first = cat.pass();
  ASSERT_TRUE(first.ok()) << storage::to_string(first.error());
  // Four items scanned. The credits are Nana on the first item and Nana and Rin on the last, three
  // in all; no studio, as both "Moon" items have one; and three tags, all on the last item, as
  // "Rain" was rejected on the other.
  EXPECT_EQ(*first, (AutoTagCounts{4, 3, 0, 3}));
  // Items without a studio hold NULL, which is turned into 0 to give the table below a plain
  // number.
  auto studio_of = [&](int64_t id) {
    return cat.value("SELECT coalesce(organization_id,0) FROM media_item WHERE id=" +
                     std::to_string(id));
  };
  struct Case {
    int64_t media;
    int64_t revision;
    int64_t studio;
    int64_t credits;
    int64_t accepted_tags;
  };
  // New items start at revision 1. It goes up by one for an item that gets links, however many,
  // and stays when nothing is added.
  const Case cases[] = {
      {with_studio, 2, kept_studio, 1, 0},  // a credit added, the studio kept
      {rejected, 1, 0, 0, 0},               // the rejected tag stays rejected
      {studio_only, 1, kept_studio, 0, 0},  // nothing to add
      {many, 2, 0, 2, 3},                // two persons, three tags, one revision step
  };
  for (const auto& c : cases) {
    const std::string id = std::to_string(c.media);
    EXPECT_EQ(cat.revision(c.media), c.revision) << id;
    EXPECT_EQ(studio_of(c.media), c.studio) << id;
    EXPECT_EQ(cat.value("SELECT count(*) FROM media_credit WHERE media_id=" + id), c.credits)
        << id;
    EXPECT_EQ(cat.value("SELECT count(*) FROM manual_tag WHERE accepted=1 AND media_id=" + id),
              c.accepted_tags)
        << id;
  }
  EXPECT_EQ(cat.value("SELECT accepted FROM manual_tag WHERE media_id=" + std::to_string(rejected)),
            0);
  // The tags carry the same time as their media row, so one write stamps both with one clock
  // value.
  EXPECT_EQ(cat.value("SELECT count(*) FROM manual_tag WHERE media_id=" + std::to_string(many) +
                      " AND updated_ms=(SELECT updated_ms FROM media_item WHERE id=" +
                      std::to_string(many) + ")"),
            3);

  const int64_t revisions = cat.value("SELECT sum(revision) FROM media_item");
  auto second = cat.pass();
  ASSERT_TRUE(second.ok());
  // A second pass reads all four items again and finds every link in place. The unchanged revision
  // sum below shows that it didn't touch the items either.
  EXPECT_EQ(*second, (AutoTagCounts{4, 0, 0, 0}));
  EXPECT_EQ(cat.value("SELECT sum(revision) FROM media_item"), revisions);
}

}  // namespace
}  // namespace corvale::catalog_ext
