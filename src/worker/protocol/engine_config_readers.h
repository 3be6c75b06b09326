// The worker-side readers of the engine configurations carried by the
// Configure requests. Each reads one value at the reader's position and
// returns the record, or the reader's first error (nothing of a refused
// configuration survives).
//
//   read_tagger_config  {"Onnx":ModelConfig} | {"Dummy":DummyConfig}; a bare
//                       "Onnx" or "Dummy" is "invalid type"; ModelConfig
//                       defaults: provider Cpu, channel_order Bgr,
//                       thresholds 3500 with no entries; DummyConfig:
//                       delay_ms 0
//   read_decoding       DecodingOptions, every key optional (1, none, 0.6,
//                       -1.0, true, true, true, 0.0, 2.4, false); a key it
//                       does not have is refused, listing its ten keys;
//                       null in its place is "invalid type"
//
// The records and their JSON forms are records/tagger_config.h and
// records/audio_config.h; the general rules (object or array form, repeated
// keys, missing fields, integer ranges) are those of value_readers.h. The
// readers check types only: model files, digests, languages and decoding
// ranges are checked when the engine is built.
#pragma once  // Map: docs/architecture.md#worker

#include "records/audio_config.h"
#include "records/tagger_config.h"
#include "worker/protocol/value_readers.h"

namespace corvale::worker {

ReadResult<records::TaggerConfig> read_tagger_config(json::Reader& r);
ReadResult<records::DecodingOptions> read_decoding(json::Reader& r);

}  // namespace corvale::worker
