// EngineConfig: how the translation worker is to start its engine: the
// installed pack's folder and its `PackSpec`, the runtime program and the
// thread count. It is the data of the translation worker's Configure request.
//
// JSON form: one object with the keys pack_dir, runtime_path, spec, threads,
// quiet, dummy, dummy_delay_ms in that order, every key written. On reading,
// quiet and dummy default to false and dummy_delay_ms to 0; the other four
// are required. `threads` is a machine word (0..18446744073709551615,
// refusals say "usize"). The records' general rules apply: keys in any
// order, unknown keys skipped, a repeated key refused, the first missing
// field named, or an array of the values in declaration order ("struct
// EngineConfig with 7 elements").
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "json/json.h"
#include "records/pack_spec.h"

namespace corvale::records {

// A machine-word count: an unsigned 64-bit integer named "usize" in refusals.
struct UsizeCodec {
  static void write(json::Writer& w, uint64_t v) { w.write_u64(v); }
  static json::Status read(json::Reader& r, uint64_t& v) {
    return r.read_uint(v, UINT64_MAX, "usize");
  }
};

struct EngineConfig {
  std::string pack_dir;      // path bytes; written only when UTF-8
  std::string runtime_path;  // path bytes; written only when UTF-8
  PackSpec spec;
  uint64_t threads = 0;
  bool quiet = false;
  bool dummy = false;  // the test fixture translator; the real engine refuses it
  uint64_t dummy_delay_ms = 0;
  friend bool operator==(const EngineConfig&, const EngineConfig&) = default;
};
CORVALE_JSON_RECORD(EngineConfig, "EngineConfig", CORVALE_FIELD(pack_dir),
                    CORVALE_FIELD(runtime_path), CORVALE_FIELD(spec),
                    CORVALE_FIELD(threads).with<UsizeCodec>(), CORVALE_FIELD(quiet).or_default(),
                    CORVALE_FIELD(dummy).or_default(), CORVALE_FIELD(dummy_delay_ms).or_default());

// Writes the configuration. Fails with "path contains invalid UTF-8
// characters" when pack_dir or runtime_path is not UTF-8; nothing is
// written then.
Result<void, Error> write_engine_config(json::Writer& w, const EngineConfig& config);

}  // namespace corvale::records
