/*
 * Each reader names a result type and leaves the work to read_value, which fills a fresh value
 * through that type's codec and returns it only on success. The return type thus decides the
 * accepted JSON, and changing it changes the protocol.
 */
#include "worker/protocol/translate_readers.h"

namespace corvale::worker {

ReadResult<std::vector<records::PackFile>> read_pack_files(json::Reader& r) {
  return read_value<std::vector<records::PackFile>>(r);
}

ReadResult<std::vector<records::TermPair>> read_term_pairs(json::Reader& r) {
  return read_value<std::vector<records::TermPair>>(r);
}

ReadResult<std::optional<records::SpeechLevel>> read_speech_level_or_null(json::Reader& r) {
  return read_value<std::optional<records::SpeechLevel>>(r);
}

ReadResult<std::vector<std::vector<std::string>>> read_string_list_list(json::Reader& r) {
  return read_value<std::vector<std::vector<std::string>>>(r);
}

ReadResult<std::vector<uint32_t>> read_u32_list(json::Reader& r) {
  return read_value<std::vector<uint32_t>>(r);
}

}  // namespace corvale::worker
