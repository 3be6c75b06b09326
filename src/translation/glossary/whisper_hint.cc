#include "translation/glossary/whisper_hint.h"

#include <algorithm>
#include <iostream>

#include "storage/awaited.h"
#include "storage/statement.h"
#include "text/unicode.h"
#include "translation/glossary/glossary_loaders.h"

namespace corvale::translation {

namespace {

using storage::StorageError;

constexpr std::string_view kFileWorkSql =
    "SELECT m.work_id FROM file_entry f JOIN media_item m ON m.id=f.media_id WHERE f.id=?1";

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool usable(std::string_view name) {
  const std::u32string chars = text::decode_utf8(name);
  if (chars.size() < 2 || chars.size() > 10) return false;
  return std::none_of(chars.begin(), chars.end(),
                      [](char32_t c) { return c == U'、' || c == U'。' || is_control(c); });
}

Result<std::optional<std::string>, StorageError> read_hint(sqlite3* db, int64_t file_id) {
  auto st = TRY(storage::Statement::prepare(db, kFileWorkSql));
  st.bind(1, file_id);
  if (!TRY(st.step())) return std::optional<std::string>{};
  const auto work_id = TRY(st.optional_integer(0));
  if (!work_id) return std::optional<std::string>{};
  const CreditNames names = TRY(load_credit_names(db, *work_id));
  const NameList glossary = TRY(load_hint_glossary_names(db, *work_id));
  return glossary_whisper_hint_terms(names, glossary);
}

}  // namespace

std::optional<std::string> glossary_whisper_hint_terms(const CreditNames& names,
                                                       const NameList& glossary_names) {
  std::vector<std::string_view> taken;
  const auto consider = [&](const NameList& list) {
    for (const auto& name : list) {
      if (taken.size() >= kWhisperHintNames) return;
      if (!usable(name) || std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
      taken.push_back(name);
    }
  };
  consider(names.characters);
  consider(glossary_names);
  consider(names.voices);
  if (taken.empty()) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < taken.size(); ++i) {
    if (i > 0) out += "、";
    out += taken[i];
  }
  out += "。";
  return out;
}

asio::awaitable<std::optional<std::string>> whisper_hint(storage::Storage storage,
                                                         int64_t file_id) {
  auto read = storage::read_on_lease(storage,
                                     "corvale::translation::glossary::whisper_hint::{{closure}}::{{"
                                     "closure}}",
                                     [file_id](sqlite3* db) { return read_hint(db, file_id); });
  auto hint = co_await std::move(read);
  if (hint.ok()) co_return std::move(*hint);
  std::cerr << "asr: reading the names of file " << file_id
            << " failed: " << storage::to_string(hint.error()) << "\n";
  co_return std::nullopt;
}

asio::awaitable<Result<std::optional<std::string>, std::string>> read_whisper_hint(
    const storage::Storage& storage, int64_t file_id) {
  auto read = whisper_hint(storage, file_id);
  co_return co_await std::move(read);
}

}  // namespace corvale::translation
