/*
 * Appends one key and its number to the caller's open object.
 */
#include "worker/protocol/reply_fields.h"

namespace corvale::worker {

void write_task_id_field(json::Writer& w, int64_t task_id) {
  w.key("task_id");
  w.write_i64(task_id);
}

}  // namespace corvale::worker
