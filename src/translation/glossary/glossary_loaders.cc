#include "translation/glossary/glossary_loaders.h"

#include <algorithm>

#include "base/utf8.h"
#include "json/value.h"
#include "scan/path_blob.h"
#include "storage/statement.h"
#include "text/unicode.h"

namespace corvale::translation {

namespace {

using storage::StorageError;

constexpr std::string_view kGlossarySql =
    "SELECT source,target FROM glossary_term WHERE target_lang=?1 AND (scope='global' OR "
    "(scope='work' AND scope_id=?2) OR (scope='circle' AND scope_id=?3))\n"
    "ORDER BY CASE scope WHEN 'work' THEN 0 WHEN 'circle' THEN 1 ELSE 2 END,id LIMIT 256";

constexpr std::string_view kCharacterCreditsSql =
    "SELECT p.name FROM work_credit wc JOIN contributor p ON p.id=wc.contributor_id WHERE "
    "wc.work_id=?1 AND wc.role='character' ORDER BY p.id";
constexpr std::string_view kRoleDetailsSql =
    "SELECT detail FROM work_evidence WHERE work_id=?1 AND status<>'rejected' AND "
    "instr(detail,'役')>0 ORDER BY id LIMIT 64";
constexpr std::string_view kStoreRowSql =
    "SELECT creators_json,coalesce(circle_name,'') FROM dlsite_work WHERE work_id=?1 AND "
    "state='ok' ORDER BY fetched_ms DESC LIMIT 1";
constexpr std::string_view kVoiceCreditsSql =
    "SELECT p.name FROM work_credit wc JOIN contributor p ON p.id=wc.contributor_id WHERE "
    "wc.work_id=?1 AND wc.role IN ('voice_actor','performer') ORDER BY p.id";
constexpr std::string_view kVoiceEvidenceSql =
    "SELECT value FROM work_evidence WHERE work_id=?1 AND field='voice_actor' AND "
    "status='accepted' ORDER BY confidence_bp DESC,id";
constexpr std::string_view kCircleSql =
    "SELECT o.name FROM work w JOIN organization o ON o.id=w.organization_id WHERE w.id=?1";
constexpr std::string_view kCircleEvidenceSql =
    "SELECT value FROM work_evidence WHERE work_id=?1 AND field='circle' AND status='accepted' "
    "ORDER BY confidence_bp DESC,id";
constexpr std::string_view kHintGlossarySql =
    "SELECT source FROM glossary_term WHERE scope='work' AND scope_id=?1 AND note<>'credit' "
    "ORDER BY id LIMIT 32";
constexpr std::string_view kWorkTitleSql = "SELECT title FROM work WHERE id=?1";
constexpr std::string_view kStoreTitleSql =
    "SELECT title FROM dlsite_work WHERE work_id=?1 AND state='ok' AND title IS NOT NULL ORDER "
    "BY fetched_ms DESC LIMIT 1";
constexpr std::string_view kTrackTitlesSql =
    "SELECT title FROM media_item WHERE work_id=?1 ORDER BY disc_number,track_number,id LIMIT 40";
constexpr std::string_view kFilePathsSql =
    "SELECT f.relative_path FROM file_entry f JOIN media_item m ON m.id=f.media_id WHERE "
    "m.work_id=?1 AND f.state='present' ORDER BY f.id LIMIT 4";

Result<void, StorageError> push_all(NameList& list, sqlite3* db, std::string_view sql,
                                    int64_t work_id) {
  for (const auto& text : TRY(query_texts(db, sql, work_id))) push_clean_name(list, text);
  return {};
}

// The voice actors of a store credit list; anything of another shape
// contributes nothing.
void push_store_voices(NameList& voices, std::string_view creators_json) {
  auto parsed = json::parse(creators_json);
  if (!parsed.ok() || !parsed->as_array()) return;
  for (const auto& element : *parsed->as_array()) {
    const json::Value* role = element.find("role");
    const json::Value* name = element.find("name");
    if (role == nullptr || role->as_string() == nullptr || *role->as_string() != "voice_actor") {
      continue;
    }
    if (name != nullptr && name->as_string() != nullptr)
      push_clean_name(voices, *name->as_string());
  }
}

// The final component of a stored relative path, as text.
std::optional<std::string> file_name_of(std::string_view blob) {
  auto path = scan::decode_path_blob(blob);
  if (!path.ok()) return std::nullopt;
  const std::string_view p = *path;
  const size_t slash = p.rfind(scan::kPathSeparator);
  const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  return utf8_lossy(name);
}

}  // namespace

bool table_exists(sqlite3* db, std::string_view table) {
  auto st =
      storage::Statement::prepare(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
  if (!st.ok()) return false;
  st->bind(1, table);
  auto row = st->step();
  return row.ok() && *row;
}

Result<std::vector<std::string>, StorageError> query_texts(sqlite3* db, std::string_view sql,
                                                           int64_t work_id) {
  auto st = TRY(storage::Statement::prepare_bound(db, sql, storage::SqlParams{work_id}));
  std::vector<std::string> out;
  while (TRY(st.step())) out.push_back(TRY(st.text(0)));
  return out;
}

Result<std::vector<GlossaryPair>, StorageError> load_glossary_pairs(sqlite3* db, int64_t work_id,
                                                                    std::string_view target) {
  std::vector<GlossaryPair> pairs;
  if (!table_exists(db, "glossary_term")) return pairs;
  int64_t circle = -1;
  {
    auto st = TRY(storage::Statement::prepare(db, "SELECT organization_id FROM work WHERE id=?1"));
    st.bind(1, work_id);
    if (TRY(st.step())) circle = TRY(st.optional_integer(0)).value_or(-1);
  }
  auto st = TRY(storage::Statement::prepare(db, kGlossarySql));
  st.bind(1, target).bind(2, work_id).bind(3, circle);
  while (TRY(st.step())) {
    std::string source(text::trim_white_space(std::string_view(TRY(st.text(0)))));
    std::string to(text::trim_white_space(std::string_view(TRY(st.text(1)))));
    if (source.empty() || to.empty() || source == to) continue;
    const bool known = std::any_of(pairs.begin(), pairs.end(),
                                   [&](const GlossaryPair& p) { return p.first == source; });
    if (!known) pairs.emplace_back(std::move(source), std::move(to));
  }
  return pairs;
}

Result<CreditNames, StorageError> load_credit_names(sqlite3* db, int64_t work_id) {
  CreditNames names;
  TRY(push_all(names.characters, db, kCharacterCreditsSql, work_id));
  for (const auto& detail : TRY(query_texts(db, kRoleDetailsSql, work_id))) {
    for (const auto& name : role_marker_names(detail)) push_clean_name(names.characters, name);
  }
  if (table_exists(db, "dlsite_work")) {
    auto st = TRY(storage::Statement::prepare(db, kStoreRowSql));
    st.bind(1, work_id);
    if (TRY(st.step())) {
      const std::optional<std::string> creators = TRY(st.optional_text(0));
      const std::string circle = TRY(st.text(1));
      if (creators) push_store_voices(names.voices, *creators);
      push_clean_name(names.circles, circle);
    }
  }
  TRY(push_all(names.voices, db, kVoiceCreditsSql, work_id));
  TRY(push_all(names.voices, db, kVoiceEvidenceSql, work_id));
  TRY(push_all(names.circles, db, kCircleSql, work_id));
  TRY(push_all(names.circles, db, kCircleEvidenceSql, work_id));
  return names;
}

Result<NameList, StorageError> load_hint_glossary_names(sqlite3* db, int64_t work_id) {
  NameList names;
  if (!table_exists(db, "glossary_term")) return names;
  TRY(push_all(names, db, kHintGlossarySql, work_id));
  return names;
}

Result<std::vector<std::string>, StorageError> load_work_texts(sqlite3* db, int64_t work_id) {
  std::vector<std::string> texts = TRY(query_texts(db, kWorkTitleSql, work_id));
  if (table_exists(db, "dlsite_work")) {
    for (auto& t : TRY(query_texts(db, kStoreTitleSql, work_id))) texts.push_back(std::move(t));
  }
  for (auto& t : TRY(query_texts(db, kTrackTitlesSql, work_id))) texts.push_back(std::move(t));
  auto st = TRY(storage::Statement::prepare(db, kFilePathsSql));
  st.bind(1, work_id);
  while (TRY(st.step())) {
    const storage::Blob blob = TRY(st.blob(0));
    auto name =
        file_name_of(std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
    if (name) texts.push_back(std::move(*name));
  }
  return texts;
}

}  // namespace corvale::translation
