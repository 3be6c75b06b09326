#include "records/lan_records.h"

#include "records/value_read.h"

namespace corvale::records {

Result<NowPlayingInput, json::JsonError> parse_now_playing(const json::Value& track) {
  return read_from_value<NowPlayingInput>(track);
}

}  // namespace corvale::records
