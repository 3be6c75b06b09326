// The two fields that recur in worker replies, appended to the reply object
// that is open in a json::Writer (the writer keeps the first-field flag, so
// a comma precedes a field unless it is the object's first):
//
//   write_task_id_field(w, id)      "task_id":<decimal i64>   first field of
//                                   every task reply
//   write_processor_field(w, info)  "processor":{ten keys}    only field of
//                                   Configured and Ready (records/processor_info.h:
//                                   `artifact_sha256` always present, null when
//                                   absent; `manifest_json` as an escaped string)
//
// Neither closes the object; that is the caller's.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>

#include "json/writer.h"
#include "records/processor_info.h"

namespace corvale::worker {

using records::write_processor_field;

void write_task_id_field(json::Writer& w, int64_t task_id);

}  // namespace corvale::worker
