// The worker-side readers of the translation worker's records. Each reads
// one value at the reader's position and consumes exactly that value, or
// returns the reader's error with line and column; parse_translate_request
// reads by the same codecs, so the rules below hold inside a request too.
//
//   read_pack_files          [PackFile, …]; `mirrors` empty when absent
//                            ("struct PackFile with 5 elements")
//   read_term_pairs          [["source","target"], …], exactly two strings
//                            each ("a tuple of size 2")
//   read_speech_level_or_null null, "banmal", "jondaetmal" or
//                            {"banmal":null}; names are case-sensitive
//   read_string_list_list    [["…", …], …]
//   read_u32_list            [0..4294967295, …]; no fraction or exponent
//
// Records follow value_readers.h: object or array form, unknown keys
// skipped, a repeated key refused, the first missing field named.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/pack_spec.h"
#include "records/translation_hints.h"
#include "worker/protocol/value_readers.h"

namespace corvale::worker {

ReadResult<std::vector<records::PackFile>> read_pack_files(json::Reader& r);
ReadResult<std::vector<records::TermPair>> read_term_pairs(json::Reader& r);
ReadResult<std::optional<records::SpeechLevel>> read_speech_level_or_null(json::Reader& r);
ReadResult<std::vector<std::vector<std::string>>> read_string_list_list(json::Reader& r);
ReadResult<std::vector<uint32_t>> read_u32_list(json::Reader& r);

}  // namespace corvale::worker
