/*
 * Thin adapters that hand the records' own JSON readers back as value-returning calls, adding no
 * checks themselves.
 */
#include "worker/protocol/engine_config_readers.h"

namespace corvale::worker {

ReadResult<records::TaggerConfig> read_tagger_config(json::Reader& r) {
  records::TaggerConfig out;
  TRY(records::read_tagger_config(r, out));
  return out;
}

ReadResult<records::DecodingOptions> read_decoding(json::Reader& r) {
  return read_value<records::DecodingOptions>(r);
}

}  // namespace corvale::worker
