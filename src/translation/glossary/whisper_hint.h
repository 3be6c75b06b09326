// The short text of names that primes speech recognition of a file: the
// work's character names, its own glossary names and its voice actors, as
// "アリス、ボブ、耳かき、田中花子。".
//
//   auto hint = whisper_hint(storage, file_id);
//   std::optional<std::string> text = co_await std::move(hint);
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "storage/storage.h"
#include "translation/glossary/credit_names.h"

namespace corvale::translation {

inline constexpr size_t kWhisperHintNames = 5;

// Characters, then glossary names, then voices (never circles): the first 5
// distinct names of 2 to 10 characters without "、", "。" or a control
// character, joined with "、" and closed with "。"; none when none qualifies.
std::optional<std::string> glossary_whisper_hint_terms(const CreditNames& names,
                                                       const NameList& glossary_names);

// The hint of the work of file entry `file_id`, read on one read lease;
// none for a file without a work. A failure is written to standard error
// ("asr: reading the names of file <id> failed: <error>") and gives none.
asio::awaitable<std::optional<std::string>> whisper_hint(storage::Storage storage, int64_t file_id);

// The same in the form the media client's hint reader takes: never an error,
// since whisper_hint reports its own failures and answers none.
asio::awaitable<Result<std::optional<std::string>, std::string>> read_whisper_hint(
    const storage::Storage& storage, int64_t file_id);

}  // namespace corvale::translation
