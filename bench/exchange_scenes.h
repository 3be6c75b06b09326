// The media record the exchange benchmarks write and import: a titled video
// of a circle with two performers, three tags, two markers and a resume
// point, numbered by `i`. Callers add the files and fingerprints they need.
#pragma once

#include <string>

#include "exchange/exchange_format.h"

namespace corvale::bench {

inline exchange::SceneJson sample_scene(int i) {
  exchange::SceneJson s;
  s.title = "Night walk number " + std::to_string(i);
  s.studio = "Circle " + std::to_string(i % 500);
  s.date = "2024-01-02";
  s.rating = 80;
  s.play_count = i % 7;
  s.resume_time = 12.5;
  s.performers = {"Aoi Hana", "Ren"};
  s.tags = {"ASMR", "Binaural", "Rain"};
  s.markers = {{"Opening", 1.5, 30.0, "ASMR", {"Rain"}}, {"Middle", 600.25, {}, {}, {}}};
  return s;
}

}  // namespace corvale::bench
