/*
 * Links media items to the people, studios and tags whose names occur in their file paths. A pass
 * loads the candidate names once into token indexes, then walks the present primary files by
 * ascending media id: each page is read on a lease, matched in memory and written as one plan.
 * Names and paths go through the same tokenizer, because matching compares whole tokens for
 * equality. The writes add only links that are not there yet, and an item's revision moves only
 * when one was added.
 */
#include "catalog_ext/tasks.h"

#include <asio/co_spawn.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "base/utf8.h"
#include "catalog/cv_label.h"
#include "catalog/layout_origins.h"
#include "json/arrays.h"
#include "json/value.h"
#include "runtime/runtime.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "text/unicode.h"

namespace corvale::catalog_ext {

using storage::StorageError;

// The three candidate queries share one column order, id, name, JSON alias array, which
// read_name_candidates reads by position. length() counts characters, so a person with a
// one-character name is left out together with any longer aliases. Without an ORDER BY, which rows
// survive the limit is unspecified.
const char kPerformerCandidatesSql[] =
    "SELECT id,name,aliases_json FROM contributor WHERE kind='person' AND length(name)>=2 LIMIT "
    "100000";
// The literal '[]' stands in the alias column, so a studio matches by its name alone.
const char kStudioCandidatesSql[] =
    "SELECT id,name,'[]' FROM organization WHERE length(name)>=2 LIMIT 100000";
const char kTagCandidatesSql[] =
    "SELECT id,display_name,'[]' FROM tag WHERE namespace='user' AND length(display_name)>=2 "
    "LIMIT 100000";

// Ordered by f.media_id, the column the file_listed index walks: ordered by
// m.id, SQLite sorted every row after the cursor for each page.
const char kMediaPathsSql[] =
    "SELECT m.id,f.relative_path,f.display_name,f.root_id FROM media_item m JOIN file_entry f ON "
    "f.media_id=m.id AND f.is_primary=1 AND f.state='present' WHERE m.id>?1 AND (?2 IS NULL OR "
    "m.id IN (SELECT value FROM json_each(?2))) AND (?3 IS NULL OR f.root_id=?3) ORDER BY "
    "f.media_id LIMIT ?4";

namespace {

// OR IGNORE skips a row that would break a uniqueness constraint instead of failing, and the
// changed-row count then tells a new credit from an old one.
constexpr char kInsertCreditSql[] =
    "INSERT OR IGNORE INTO media_credit(media_id,contributor_id,role) VALUES(?1,?2,'performer')";
// The IS NULL test keeps a studio that is already set: the pass fills gaps and never replaces one.
constexpr char kSetStudioSql[] =
    "UPDATE media_item SET organization_id=?1 WHERE id=?2 AND organization_id IS NULL";
// When the insert meets a conflicting row, that row keeps its own accepted value and updated_ms.
constexpr char kInsertTagSql[] =
    "INSERT OR IGNORE INTO manual_tag(media_id,tag_id,accepted,updated_ms) VALUES(?1,?2,1,?3)";
constexpr char kRaiseRevisionSql[] =
    "UPDATE media_item SET revision=revision+1,updated_ms=?1 WHERE id=?2";

// Shared by the ASCII and the decoded tokenizer, so both split at the same ASCII characters. Other
// punctuation stays inside a token: "a,b" is one token, "a_b" is two.
bool is_ascii_separator(char32_t c) {
  switch (c) {
    case U'-':
    case U'.':
    case U'_':
    case U'(':
    case U')':
    case U'/':
    case U'[':
    case U']':
    case U'\\':
    case U':':
      return true;
    default:
      return false;
  }
}

// The brackets and colons that the credit fields of voice-work paths are
// written with: "【CV:七海ことり】", "（CV：…）", "「…」", "『…』", "［…］".
bool is_wide_separator(char32_t c) {
  switch (c) {
    case U'\u3010':  // 【
    case U'\u3011':  // 】
    case U'\u300C':  // 「
    case U'\u300D':  // 」
    case U'\u300E':  // 『
    case U'\u300F':  // 』
    case U'\uFF08':  // （
    case U'\uFF09':  // ）
    case U'\uFF3B':  // ［
    case U'\uFF3D':  // ］
    case U'\uFF1A':  // ：
      return true;
    default:
      return false;
  }
}

// Both cases and the full-width forms are listed because the prefix is tested before the piece is
// lowered.
bool is_c(char32_t c) { return c == U'c' || c == U'C' || c == U'\uFF43' || c == U'\uFF23'; }
bool is_v(char32_t c) { return c == U'v' || c == U'V' || c == U'\uFF56' || c == U'\uFF36'; }

// The length of a "CV" prefix written straight before a name in another
// script ("CV七海ことり", "ＣＶ七海ことり"); 0 for any other piece, so
// "cvs", "cv2" and "ＣＶＳ" stay whole.
size_t cv_prefix_length(const std::u32string& piece) {
  // A bare "CV" is already a token of its own, so at least one character must follow the two
  // letters.
  if (piece.size() < 3 || !is_c(piece[0]) || !is_v(piece[1])) return 0;
  const char32_t next = piece[2];
  const bool wide_latin = (next >= U'\uFF10' && next <= U'\uFF19') ||
                          (next >= U'\uFF21' && next <= U'\uFF3A') ||
                          (next >= U'\uFF41' && next <= U'\uFF5A');
  // The result counts code points, not bytes. In "CV七海" the third character is beyond ASCII and
  // not a full-width digit or letter, so 2 is returned; in "cv2" it is ASCII, so 0.
  return next >= 0x80 && !wide_latin ? 2 : 0;
}

bool run_at(const std::vector<std::string>& text, size_t start,
            const std::vector<std::string>& name) {
  // `start` must not exceed text.size(), or the unsigned subtraction wraps to a huge value and the
  // check passes.
  if (text.size() - start < name.size()) return false;
  return std::equal(name.begin(), name.end(), text.begin() + static_cast<ptrdiff_t>(start));
}

bool has_run(const std::vector<std::string>& text, const std::vector<std::string>& name) {
  // An empty name would otherwise count as found at the first position of any text.
  if (name.empty() || text.size() < name.size()) return false;
  for (size_t i = 0; i + name.size() <= text.size(); ++i) {
    if (run_at(text, i, name)) return true;
  }
  return false;
}

// The score is the token count of the longest name or alias that matched, so a more specific name
// ranks higher.
struct Scored {
  size_t score = 0;
  int64_t id = 0;
};

// Higher scores come first and equal scores go by the lower id. The tie rule makes the order
// repeatable even when the input comes out of a hash map.
std::vector<int64_t> best_first(std::vector<Scored> scored) {
  std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.id < b.id;
  });
  std::vector<int64_t> ids;
  ids.reserve(scored.size());
  for (const auto& s : scored) ids.push_back(s.id);
  return ids;
}

// All or nothing: text that is not a JSON array, or an array with one element that is not a
// string, gives no aliases. For example, ["A",3] yields an empty list, not "A".
std::vector<std::string> alias_list(std::string_view aliases_json) {
  auto parsed = json::parse(aliases_json);
  if (!parsed.ok()) return {};
  const auto* array = parsed->as_array();
  if (!array) return {};
  std::vector<std::string> out;
  out.reserve(array->size());
  for (const auto& v : *array) {
    const auto* s = v.as_string();
    if (!s) return {};
    out.push_back(*s);
  }
  return out;
}

uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

// ASCII text needs no decoding and its lower case is the ASCII mapping;
// most paths are ASCII, so this keeps ICU off the common case.
std::vector<std::string> ascii_name_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::string piece;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // 0x09 to 0x0D and the space are the ASCII white space characters, so ASCII text splits here
    // as it would after decoding.
    if ((c >= 0x09 && c <= 0x0D) || c == ' ' || is_ascii_separator(c)) {
      if (!piece.empty()) tokens.push_back(std::move(piece));
      // A moved-from string has an unspecified value, so it is cleared before the next piece is
      // collected.
      piece.clear();
    } else {
      piece += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
  }
  if (!piece.empty()) tokens.push_back(std::move(piece));
  return tokens;
}

}  // namespace

// Splits at white space and separators, then lowers each piece; neighbouring separators produce no
// empty tokens. "【CV:七海】" and "CV七海" both give "cv" and "七海": the first by its separators, the
// second by the prefix split in flush.
std::vector<std::string> name_tokens(std::string_view text) {
  if (text::is_ascii(text)) return ascii_name_tokens(text);
  std::vector<std::string> tokens;
  std::u32string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    if (const size_t prefix = cv_prefix_length(piece)) {
      tokens.push_back(text::to_utf8(text::lower_full(piece.substr(0, prefix))));
      // The prefix is reported only for pieces of three or more characters, so something is left
      // here for the second token.
      piece.erase(0, prefix);
    }
    tokens.push_back(text::to_utf8(text::lower_full(piece)));
    piece.clear();
  };
  for (char32_t c : text::decode_utf8(text)) {
    if (text::is_white_space(c) || is_ascii_separator(c) || is_wide_separator(c)) {
      flush();
    } else {
      piece += c;
    }
  }
  // The last piece has no separator after it and would be lost without this call.
  flush();
  return tokens;
}

// Matches whole tokens in sequence: "ana" is not found in "banana", and "anna lee" is not found in
// "anna maria lee". A name without tokens is never found.
bool contains_token_run(std::string_view name, std::string_view text) {
  return has_run(name_tokens(text), name_tokens(name));
}

// Tests each name and alias against the text and tokenizes them anew on every call, whereas
// NameIndex does that once at construction. An entry keeps its longest match: with the name "Rock"
// and the alias "Rock Band", the text "rock band live" scores 2.
std::vector<int64_t> collect_name_matches(std::string_view text,
                                          const std::vector<NameCandidate>& dictionary) {
  const auto text_tokens = name_tokens(text);
  std::vector<Scored> scored;
  for (const auto& entry : dictionary) {
    bool matched = false;
    size_t score = 0;
    auto test = [&](const std::string& name) {
      const auto tokens = name_tokens(name);
      if (!has_run(text_tokens, tokens)) return;
      matched = true;
      score = std::max(score, tokens.size());
    };
    test(entry.name);
    for (const auto& alias : entry.aliases) test(alias);
    if (matched) scored.push_back({score, entry.id});
  }
  return best_first(std::move(scored));
}

namespace {

// The bucket key of a run starting with `first` and `second`: the two
// tokens with the first one's length, so no two pairs share a key.
std::string pair_key(const std::string& first, const std::string& second) {
  // The length marks where the first token ends: "ab" with "c" gives "2:abc", while "a" with "bc"
  // gives "1:abc".
  std::string key = std::to_string(first.size());
  key += ':';
  key += first;
  key += second;
  return key;
}

}  // namespace

// Files each name and alias under its only token, or under its first two tokens when it has more.
// The full token list is kept with the id, because the key says nothing about a third or later
// token. Names that consist only of separators are dropped.
NameIndex::NameIndex(const std::vector<NameCandidate>& dictionary) {
  auto add = [this](int64_t id, const std::string& name) {
    auto tokens = name_tokens(name);
    if (tokens.empty()) return;
    // The bucket is looked up before the push, which moves the tokens its key is made from.
    auto& bucket = tokens.size() == 1 ? by_first_[tokens.front()]
                                      : by_pair_[pair_key(tokens[0], tokens[1])];
    bucket.push_back(Variant{id, std::move(tokens)});
  };
  for (const auto& entry : dictionary) {
    add(entry.id, entry.name);
    for (const auto& alias : entry.aliases) add(entry.id, alias);
  }
}

// Makes at most two lookups per text position instead of trying every name, then ranks the ids
// with best_first. Each id appears once, with its highest score.
std::vector<int64_t> NameIndex::matches(const std::vector<std::string>& text_tokens) const {
  if (empty()) return {};
  // The best score of every entry met; an entry can match through several
  // variants and at several positions.
  std::unordered_map<int64_t, size_t> best;
  auto note = [&best](int64_t id, size_t score) {
    auto [slot, fresh] = best.try_emplace(id, score);
    if (!fresh) slot->second = std::max(slot->second, score);
  };
  for (size_t i = 0; i < text_tokens.size(); ++i) {
    if (auto it = by_first_.find(text_tokens[i]); it != by_first_.end()) {
      // The key is the variant's entire token list, so a hit needs no further comparison.
      for (const auto& variant : it->second) note(variant.id, 1);
    }
    // The last token can still match a one-token name above, but it has no successor to form a
    // pair with.
    if (by_pair_.empty() || i + 1 >= text_tokens.size()) continue;
    auto it = by_pair_.find(pair_key(text_tokens[i], text_tokens[i + 1]));
    if (it == by_pair_.end()) continue;
    for (const auto& variant : it->second) {
      // The key proves only the first two tokens. For the text "anna maria" the bucket may hold
      // "anna maria lee"; run_at rejects it because only two tokens remain where three are needed.
      if (run_at(text_tokens, i, variant.tokens)) note(variant.id, variant.tokens.size());
    }
  }
  std::vector<Scored> scored;
  scored.reserve(best.size());
  for (const auto& [id, score] : best) scored.push_back({score, id});
  return best_first(std::move(scored));
}

// Finds entries with a name or alias made of exactly these tokens: "anna maria" finds neither
// "anna" nor "anna maria lee". The ids come in dictionary order, not ranked.
std::vector<int64_t> NameIndex::exact(const std::vector<std::string>& tokens) const {
  std::vector<int64_t> ids;
  if (tokens.empty()) return ids;
  // The choice of map and key must mirror the constructor's, or stored names are missed.
  const auto& buckets = tokens.size() == 1 ? by_first_ : by_pair_;
  const auto it =
      buckets.find(tokens.size() == 1 ? tokens.front() : pair_key(tokens[0], tokens[1]));
  if (it == buckets.end()) return ids;
  // An entry is stored once per name and alias, so two spellings with the same tokens, such as
  // "Anna Lee" and "anna_lee", would list its id twice without the find.
  for (const auto& variant : it->second)
    if (variant.tokens == tokens && std::find(ids.begin(), ids.end(), variant.id) == ids.end())
      ids.push_back(variant.id);
  return ids;
}

// Turns a page of paths into links to add, touching no database. Rows that match nothing get no
// entry, so the plan can be shorter than the page, or empty.
std::vector<AutoTagPlanEntry> plan_auto_tag_page(const std::vector<MediaPathRow>& rows,
                                                 const NameIndexes& indexes) {
  std::vector<AutoTagPlanEntry> plan;
  for (const auto& row : rows) {
    // The names of the path's voice-actor labels are taken whole, by the
    // rule the organizer reads them by; the rest of the path is matched
    // without the labels, so a name that runs across a label's end
    // ("七海ことり 囁きの夜") or joins two of its names matches nothing.
    const std::vector<catalog::CvLabel> labels = catalog::find_path_cv_labels(row.path_text);
    // Ids stay in the order the labels name them; the linear search drops repeats.
    std::vector<int64_t> labelled;
    for (const catalog::CvLabel& label : labels) {
      for (const std::string& name : label.names) {
        for (int64_t id : indexes.performers.exact(name_tokens(name)))
          if (std::find(labelled.begin(), labelled.end(), id) == labelled.end())
            labelled.push_back(id);
      }
    }
    const auto tokens = labels.empty()
                            ? name_tokens(row.path_text)
                            : name_tokens(catalog::without_cv_labels(row.path_text, labels));
    AutoTagPlanEntry entry;
    entry.media_id = row.media_id;
    // Labelled people go in first, and the loop below appends only those not yet listed, in ranked
    // order.
    entry.person_ids = std::move(labelled);
    for (int64_t id : indexes.performers.matches(tokens))
      if (std::find(entry.person_ids.begin(), entry.person_ids.end(), id) == entry.person_ids.end())
        entry.person_ids.push_back(id);
    const auto studios = indexes.studios.matches(tokens);
    // An item holds one studio, so the best-ranked match is taken: the most tokens, then the
    // lowest id.
    if (!studios.empty()) entry.organization_id = studios.front();
    entry.tag_ids = indexes.tags.matches(tokens);
    if (entry.person_ids.empty() && !entry.organization_id && entry.tag_ids.empty()) continue;
    plan.push_back(std::move(entry));
  }
  return plan;
}

// A single id below 1, or more than kMaxAutoTagMediaIds ids, refuses the whole list; nothing is
// dropped silently.
Result<std::string, StorageError> media_ids_json(std::span<const int64_t> ids) {
  if (ids.size() > kMaxAutoTagMediaIds) return Err{StorageError{storage::Refusal{kInvalidIds}}};
  for (int64_t id : ids) {
    if (id < 1) return Err{StorageError{storage::Refusal{kInvalidIds}}};
  }
  return json::int_array(std::vector<int64_t>(ids.begin(), ids.end()));
}

// Reads the blob as UTF-16 code units, low byte first: the bytes 41 00 become U+0041, "A". An odd
// number of bytes cannot be whole units and gives an empty string.
std::string path_blob_text(std::string_view blob) {
  if (blob.size() % 2 != 0) return {};
  std::u16string units(blob.size() / 2, u'\0');
  // The casts to unsigned char prevent sign extension. Where char is signed, the bytes E9 00 would
  // otherwise combine to 0xFFE9 instead of 0x00E9.
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(blob[2 * i]) |
                                     (static_cast<unsigned char>(blob[2 * i + 1]) << 8));
  return utf16_to_utf8_lossy(units);
}

Result<std::vector<NameCandidate>, StorageError> read_name_candidates(sqlite3* db,
                                                                      const char* sql) {
  auto st = TRY(storage::Statement::prepare(db, sql));
  return st.collect_rows([](storage::Statement& s) -> Result<NameCandidate, StorageError> {
    NameCandidate c;
    c.id = TRY(s.integer(0));
    c.name = TRY(s.text(1));
    c.aliases = alias_list(TRY(s.text(2)));
    return c;
  });
}

// Reads the rows with ids strictly above `after_id`, so passing the last id of one page continues
// with the next. `moves` may be null, and then the stored paths are used as they are.
Result<std::vector<MediaPathRow>, StorageError> read_media_path_page(
    sqlite3* db, const std::optional<std::string>& ids_json, std::optional<int64_t> root_id,
    int64_t after_id, uint32_t limit, const catalog::StandingMoves* moves) {
  auto st = TRY(storage::Statement::prepare(db, kMediaPathsSql));
  st.bind(1, after_id);
  if (ids_json) {
    st.bind(2, std::string_view(*ids_json));
  } else {
    // NULL makes the query's "?2 IS NULL" branch true, which lifts the id filter.
    st.bind_null(2);
  }
  st.bind(3, root_id);
  st.bind(4, static_cast<int64_t>(limit));
  return st.collect_rows([moves](storage::Statement& s) -> Result<MediaPathRow, StorageError> {
    MediaPathRow row;
    row.media_id = TRY(s.integer(0));
    // A NULL path becomes an empty blob instead of failing the page.
    const std::string path = s.column_opt_bytes(1).value_or(std::string{});
    const bool moved = moves != nullptr && !moves->empty();
    // The move is undone on the raw blob, before decoding, and needs the row's root id from column
    // 3.
    row.path_text = path_blob_text(moved ? catalog::origin_path_blob(*moves, TRY(s.integer(3)), path) : path);
    row.display_name = TRY(s.text(2));
    return row;
  });
}

// Applies the plan on the caller's connection and neither commits nor rolls back here. The counts
// are links really added, not links planned, and start from zero on each call, so a repeated
// attempt does not count twice. An error leaves the loop at once, with earlier statements already
// run.
Result<AutoTagLinkCounts, StorageError> apply_auto_tag_plan(
    sqlite3* db, const std::vector<AutoTagPlanEntry>& plan) {
  const auto now = static_cast<int64_t>(now_ms());
  AutoTagLinkCounts counts;
  auto credit = TRY(storage::Statement::prepare(db, kInsertCreditSql));
  auto studio = TRY(storage::Statement::prepare(db, kSetStudioSql));
  auto tag = TRY(storage::Statement::prepare(db, kInsertTagSql));
  auto revision = TRY(storage::Statement::prepare(db, kRaiseRevisionSql));
  for (const auto& entry : plan) {
    bool changed = false;
    for (int64_t person : entry.person_ids) {
      // SQLite rejects new bindings on a statement that has been stepped and not reset, so each
      // reuse starts with a reset.
      credit.reset();
      credit.bind(1, entry.media_id).bind(2, person);
      TRY(credit.run());
      // Read straight after the run, because the next write statement on this connection replaces
      // the count.
      if (storage::changed_rows(db) > 0) {
        ++counts.performers;
        changed = true;
      }
    }
    if (entry.organization_id) {
      studio.reset();
      studio.bind(1, *entry.organization_id).bind(2, entry.media_id);
      TRY(studio.run());
      if (storage::changed_rows(db) > 0) {
        ++counts.studios;
        changed = true;
      }
    }
    for (int64_t tag_id : entry.tag_ids) {
      tag.reset();
      tag.bind(1, entry.media_id).bind(2, tag_id).bind(3, now);
      TRY(tag.run());
      if (storage::changed_rows(db) > 0) {
        ++counts.tags;
        changed = true;
      }
    }
    // Raised once per entry however many links it gained: two credits and a tag add 1. An entry
    // whose links all existed already keeps its revision and updated_ms.
    if (changed) {
      revision.reset();
      revision.bind(1, now).bind(2, entry.media_id);
      TRY(revision.run());
    }
  }
  return counts;
}

namespace tasks {

// `sql` is captured as a pointer, not copied, so the text must outlive the read; the constant
// query arrays do.
asio::awaitable<Result<std::vector<NameCandidate>, StorageError>> candidates(
    storage::Storage storage, const char* sql) {
  auto read = storage::read_on_lease(storage, "corvale::catalog_ext::tasks::candidates",
                                     [sql](sqlite3* db) { return read_name_candidates(db, sql); });
  co_return co_await std::move(read);
}

asio::awaitable<Result<std::vector<MediaPathRow>, StorageError>> media_paths(
    storage::Storage storage, std::optional<std::vector<int64_t>> media_ids,
    std::optional<int64_t> root_id, int64_t after_id, uint32_t limit,
    std::shared_ptr<const catalog::StandingMoves> moves) {
  std::optional<std::string> ids_json;
  // No list and an empty list differ: without one the filter is lifted, while an empty one remains
  // a filter that no row passes.
  if (media_ids) {
    auto rendered = media_ids_json(*media_ids);
    // A bad id list is refused before a read lease is requested.
    if (!rendered) co_return Err{std::move(rendered).error()};
    ids_json = std::move(rendered).value();
  }
  // The closure owns the id text and a share of the moves, so the raw pointer handed to the page
  // read stays valid while it runs.
  auto read = storage::read_on_lease(
      storage, "corvale::catalog_ext::tasks::media_paths",
      [ids_json = std::move(ids_json), root_id, after_id, limit, moves = std::move(moves)](sqlite3* db) {
        return read_media_path_page(db, ids_json, root_id, after_id, limit, moves.get());
      });
  co_return co_await std::move(read);
}

asio::awaitable<Result<catalog::StandingMoves, StorageError>> standing_moves(storage::Storage storage,
                                                                           std::optional<int64_t> root_id) {
  auto read = storage::read_on_lease(storage, "corvale::catalog_ext::tasks::media_paths",
                                     [root_id](sqlite3* db) { return catalog::standing_moves_of_roots(db, root_id); });
  co_return co_await std::move(read);
}

}  // namespace tasks

// Each page has its own read and its own write, so a pass that fails part way keeps the links of
// the pages before. The returned counts are lost in that case, since only the error comes back.
asio::awaitable<Result<AutoTagCounts, StorageError>> run_auto_tag_pass(storage::Storage storage,
                                                                       AutoTagScope scope,
                                                                       AutoTagTrace* trace) {
  // Slot 0 is performers, 1 studios and 2 tags; the switches, the queries and the members of
  // NameIndexes all follow this order.
  std::vector<NameCandidate> dictionaries[3];
  const bool on[3] = {scope.performers, scope.studios, scope.tags};
  const char* const queries[3] = {kPerformerCandidatesSql, kStudioCandidatesSql,
                                  kTagCandidatesSql};
  for (int k = 0; k < 3; ++k) {
    // A kind that is switched off keeps an empty dictionary, and its index then matches nothing.
    if (!on[k]) continue;
    auto read = tasks::candidates(storage, queries[k]);
    auto loaded = co_await std::move(read);
    if (!loaded) co_return Err{std::move(loaded).error()};
    dictionaries[k] = std::move(loaded).value();
  }
  AutoTagCounts counts;
  // With no names to look for the pass ends before reading any path, so `scanned` stays 0.
  if (dictionaries[0].empty() && dictionaries[1].empty() && dictionaries[2].empty()) {
    co_return counts;
  }
  const NameIndexes indexes{NameIndex(dictionaries[0]), NameIndex(dictionaries[1]),
                            NameIndex(dictionaries[2])};
  // Names are read where the files were before the folder layouts that
  // still stand: a layout named by the library's own people adds nothing.
  auto moves_read = tasks::standing_moves(storage, scope.root_id);
  auto moves = co_await std::move(moves_read);
  if (!moves) co_return Err{std::move(moves).error()};
  // One snapshot of the moves serves every page of the pass.
  const auto standing = std::make_shared<const catalog::StandingMoves>(std::move(moves).value());
  int64_t after_id = 0;
  for (;;) {
    auto read = tasks::media_paths(storage, scope.media_ids, scope.root_id, after_id,
                                   kAutoTagPageRows, standing);
    auto page = co_await std::move(read);
    if (!page) co_return Err{std::move(page).error()};
    // The closing empty page is recorded too: two filled pages leave three sizes, the last one 0.
    if (trace) trace->pages.push_back(page->size());
    if (page->empty()) break;
    // The cursor moves before the empty-plan `continue` below; otherwise a page without matches
    // would be read again forever. The last row has the highest id because the query sorts by
    // media id.
    after_id = page->back().media_id;
    counts.scanned += page->size();
    auto plan = plan_auto_tag_page(*page, indexes);
    if (plan.empty()) continue;
    // The closure owns the plan and passes it on as const, so a repeated attempt applies the same
    // entries.
    auto write = storage::catalogue_write_again(
        storage, [plan = std::move(plan)](sqlite3* db) { return apply_auto_tag_plan(db, plan); });
    auto linked = co_await std::move(write);
    if (!linked) co_return Err{std::move(linked).error()};
    counts.performers_linked += linked->performers;
    counts.studios_linked += linked->studios;
    counts.tags_linked += linked->tags;
  }
  co_return counts;
}

namespace {

using PassPromise = std::promise<Result<AutoTagCounts, StorageError>>;

// Parameters by value: the coroutine frame owns them for the whole pass.
asio::awaitable<void> pass_into(storage::Storage storage, AutoTagScope scope,
                                std::shared_ptr<PassPromise> promise) {
  auto pass = run_auto_tag_pass(std::move(storage), std::move(scope));
  auto result = co_await std::move(pass);
  promise->set_value(std::move(result));
}

}  // namespace

// Blocks the calling thread until the pass ends. It must not be called from the threads that run
// the task executor: if they all wait here, none is left to finish the pass.
Result<AutoTagCounts, StorageError> run_auto_tag_pass_and_wait(const storage::Storage& storage,
                                                               AutoTagScope scope) {
  auto promise = std::make_shared<PassPromise>();
  auto answer = promise->get_future();
  // The handler passes on an exception that escapes the coroutine. On a normal end the value has
  // already been set and `failure` is null, so the promise is never set twice.
  asio::co_spawn(runtime::task_executor(), pass_into(storage, std::move(scope), promise),
                 [promise](std::exception_ptr failure) {
                   if (failure) promise->set_exception(failure);
                 });
  try {
    return answer.get();
  } catch (...) {
    // get() rethrows the stored exception; turning it into an error value lets callers handle
    // every failure through the Result.
    return Err{StorageError{storage::BlockingTask{runtime::describe_current_exception()}}};
  }
}

}  // namespace corvale::catalog_ext
