#include "records/chunk_result.h"

namespace corvale::records {

void write_chunk_result(json::Writer& w, const ChunkResult& c) { json::write(w, c); }

json::Status read_chunk_result(json::Reader& r, ChunkResult& out) { return json::read(r, out); }

json::Status read_activity_span_list(json::Reader& r, std::vector<ActivitySpan>& out) {
  return json::read(r, out);
}

}  // namespace corvale::records
