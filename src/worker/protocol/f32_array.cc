/*
 * Writes the floats in order, so an empty vector comes out as an empty array.
 */
#include "worker/protocol/f32_array.h"

namespace corvale::worker {

void write_f32_array(json::Writer& w, const std::vector<float>& values) {
  w.begin_array();
  for (float v : values) w.write_f32(v);  // non-finite: null
  w.end_array();
}

}  // namespace corvale::worker
