// Automatic tagging: performers, studios and user tags linked to the media
// items whose file paths name them.
//
//   auto counts = co_await run_auto_tag_pass(storage, AutoTagScope{.root_id = 3});
//
// A pass loads the dictionaries of the kinds that are on (persons with
// their aliases, organizations of every kind, user tags; names of at least
// two characters, at most 100,000 entries each) and, when any of them has
// an entry, reads the media of the scope in pages of 256 by ascending id
// until a page comes back empty. Each row's primary file path (relative to
// its root) is matched against the dictionaries; a page whose rows matched
// anything is written by apply_auto_tag_plan in one 50 ms write
// transaction, committed before the next page is read. Links are only
// added: an existing credit, studio or manual tag (accepted or rejected)
// stays as it is, so a second pass over the same media adds nothing.
//
// Matching: a name matches a text when the name's tokens occur as one
// contiguous run of the text's tokens (name_tokens). An entry matches when
// its name or one of its aliases does; its score is the largest token count
// among those that matched. Matches go best first: higher score, then lower
// id. The pass looks entries up by their first token, or their first two
// for longer names (NameIndex), which gives the same matches as comparing
// every entry (collect_name_matches).
#pragma once

#include <asio/awaitable.hpp>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "catalog/layout_origins.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog_ext {

inline constexpr uint32_t kAutoTagPageRows = 256;
inline constexpr size_t kMaxAutoTagMediaIds = 10000;
inline constexpr std::string_view kInvalidIds = "INVALID_IDS";

// What one pass covers. `media_ids` and `root_id` both narrow when given;
// an empty id list selects nothing.
struct AutoTagScope {
  std::optional<std::vector<int64_t>> media_ids = std::nullopt;
  std::optional<int64_t> root_id = std::nullopt;
  bool performers = true;
  bool studios = true;
  bool tags = true;
};

struct AutoTagCounts {
  uint64_t scanned = 0;            // media rows visited
  uint64_t performers_linked = 0;  // media_credit rows inserted
  uint64_t studios_linked = 0;     // media items whose studio was set
  uint64_t tags_linked = 0;        // manual_tag rows inserted

  bool operator==(const AutoTagCounts&) const = default;
};

// One dictionary entry: a contributor, organization or tag.
struct NameCandidate {
  int64_t id = 0;
  std::string name;
  std::vector<std::string> aliases;

  bool operator==(const NameCandidate&) const = default;
};

struct MediaPathRow {
  int64_t media_id = 0;
  // The primary file's relative path as UTF-8 text (where the file was
  // before the standing layout moves, when the page was read with them).
  std::string path_text;
  std::string display_name;
};

// The links found for one media item; ids best first.
struct AutoTagPlanEntry {
  int64_t media_id = 0;
  std::optional<int64_t> organization_id;
  std::vector<int64_t> person_ids;
  std::vector<int64_t> tag_ids;

  bool operator==(const AutoTagPlanEntry&) const = default;
};

struct AutoTagLinkCounts {
  uint64_t performers = 0;
  uint64_t studios = 0;
  uint64_t tags = 0;

  bool operator==(const AutoTagLinkCounts&) const = default;
};

// The sizes of the media pages read, in order (the last one 0), for tests.
struct AutoTagTrace {
  std::vector<size_t> pages;
};

// The lower-cased tokens of `text`: split at White_Space, at - . _ ( ) / [ ]
// : and backslash, and at the brackets and colons credits are written with
// in paths (【 】 「 」 『 』 （ ） ［ ］ ：), empty pieces dropped; a "CV" (or
// "ＣＶ") written straight before a name in another script is a token of
// its own ("CV七海ことり" gives "cv", "七海ことり"). Each piece is
// lower-cased with the full Unicode mapping (final sigma by its context
// inside the piece). Nothing else is folded: full-width letters stay as
// they are. So "【CV:七海ことり】" holds the name 七海ことり.
std::vector<std::string> name_tokens(std::string_view text);

// Whether the tokens of `name` occur as a contiguous run of the tokens of
// `text`; a name without tokens never matches.
bool contains_token_run(std::string_view name, std::string_view text);

// The ids of the entries that match `text`, best first, comparing every
// entry: the reference for the index.
std::vector<int64_t> collect_name_matches(std::string_view text,
                                          const std::vector<NameCandidate>& dictionary);

// A dictionary's names and aliases keyed by their leading tokens.
class NameIndex {
 public:
  explicit NameIndex(const std::vector<NameCandidate>& dictionary);

  bool empty() const { return by_first_.empty() && by_pair_.empty(); }
  // What collect_name_matches gives for a text of these tokens.
  std::vector<int64_t> matches(const std::vector<std::string>& text_tokens) const;
  // The entries with a name or alias of exactly these tokens, in the
  // index's order, each once.
  std::vector<int64_t> exact(const std::vector<std::string>& tokens) const;

 private:
  struct Variant {
    int64_t id = 0;
    std::vector<std::string> tokens;
  };
  // One-token names by their token; longer names by their first two
  // tokens, so names that share a first word ("Circle ...") do not all
  // land in one bucket.
  std::unordered_map<std::string, std::vector<Variant>> by_first_;
  std::unordered_map<std::string, std::vector<Variant>> by_pair_;
};

struct NameIndexes {
  NameIndex performers;
  NameIndex studios;
  NameIndex tags;
};

// The plan of one page: one entry for each row with a match, in row order.
// A row's persons: first those named whole by its path's voice-actor labels
// (catalog::find_path_cv_labels, the organizer's rule), then the matches of
// the path's tokens with the labels left out. Studios and tags match the
// path without its labels too (a voice-actor label is never a circle).
std::vector<AutoTagPlanEntry> plan_auto_tag_page(const std::vector<MediaPathRow>& rows,
                                                 const NameIndexes& indexes);

// The ids as a JSON array text ("[3,17]"), or the refusal INVALID_IDS for
// more than 10,000 ids or an id below 1.
Result<std::string, storage::StorageError> media_ids_json(std::span<const int64_t> ids);

// A stored path blob (UTF-16LE units) as text, unpaired surrogates as
// U+FFFD; a blob of odd length gives "".
std::string path_blob_text(std::string_view blob);

// The dictionary queries, in the order the pass runs them.
extern const char kPerformerCandidatesSql[];
extern const char kStudioCandidatesSql[];
extern const char kTagCandidatesSql[];

// On the caller's connection. The query gives id, name and a JSON array of
// alias strings; anything else in the third column means no aliases.
Result<std::vector<NameCandidate>, storage::StorageError> read_name_candidates(sqlite3* db,
                                                                               const char* sql);

// The media page query of read_media_path_page: ?1 the id after which the
// page starts, ?2 a JSON id array or NULL, ?3 a root id or NULL, ?4 the
// limit. Its plan walks an index in id order and sorts nothing, so a page
// costs its own rows, not the rows after it.
extern const char kMediaPathsSql[];

// On the caller's connection: media with a present primary file, ids above
// `after_id`, ascending, at most `limit`; `ids_json` and `root_id` narrow.
// With `moves` (catalog/layout_origins.h), each path is the one its file
// had before those moves.
Result<std::vector<MediaPathRow>, storage::StorageError> read_media_path_page(
    sqlite3* db, const std::optional<std::string>& ids_json, std::optional<int64_t> root_id,
    int64_t after_id, uint32_t limit, const catalog::StandingMoves* moves = nullptr);

// In the caller's write transaction: the page's credits, studios for items
// without one and accepted manual tags, each only when missing; every item
// that gained a link has its revision raised by one and its updated_ms set
// to one time shared by the whole page.
Result<AutoTagLinkCounts, storage::StorageError> apply_auto_tag_plan(
    sqlite3* db, const std::vector<AutoTagPlanEntry>& plan);

namespace tasks {

// A dictionary read on its own read lease.
asio::awaitable<Result<std::vector<NameCandidate>, storage::StorageError>> candidates(
    storage::Storage storage, const char* sql);

// One media page on its own read lease; the id list is checked first.
asio::awaitable<Result<std::vector<MediaPathRow>, storage::StorageError>> media_paths(
    storage::Storage storage, std::optional<std::vector<int64_t>> media_ids,
    std::optional<int64_t> root_id, int64_t after_id, uint32_t limit,
    std::shared_ptr<const catalog::StandingMoves> moves = nullptr);

// The standing layout moves of one root, or of every root, on a read lease.
asio::awaitable<Result<catalog::StandingMoves, storage::StorageError>> standing_moves(
    storage::Storage storage, std::optional<int64_t> root_id);

}  // namespace tasks

// The whole pass. A failure ends it with its error; pages written before
// stay written.
asio::awaitable<Result<AutoTagCounts, storage::StorageError>> run_auto_tag_pass(
    storage::Storage storage, AutoTagScope scope, AutoTagTrace* trace = nullptr);

// The pass run on the shared runtime while the caller waits: for callers on
// threads of their own (the scan driver), never from a runtime task. An
// exception escaping the pass gives the storage error BlockingTask.
Result<AutoTagCounts, storage::StorageError> run_auto_tag_pass_and_wait(
    const storage::Storage& storage, AutoTagScope scope);

}  // namespace corvale::catalog_ext
