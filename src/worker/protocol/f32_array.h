// write_f32_array: a list of 32-bit floats as a JSON array, each number in
// the shortest text that reads back as the same float ("1.0" for whole
// values), a value that is not finite as null. Readers of such arrays refuse
// null, so a list holding a non-finite value does not survive the trip.
#pragma once  // Map: docs/architecture.md#worker

#include <vector>

#include "json/json.h"

namespace corvale::worker {

void write_f32_array(json::Writer& w, const std::vector<float>& values);

// The codec of a member written with write_f32_array.
struct F32ArrayCodec {
  static void write(json::Writer& w, const std::vector<float>& values) {
    write_f32_array(w, values);
  }
  static json::Status read(json::Reader& r, std::vector<float>& values) {
    return json::read(r, values);
  }
};

}  // namespace corvale::worker
