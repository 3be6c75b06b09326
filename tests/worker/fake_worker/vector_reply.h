// The scripted semantic worker's reply carrying a vector, as a line of a
// FakeWorkerScript: send {"Vector":[...]} with each value printed exactly.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace corvale::testing {

inline std::string vector_reply(const std::vector<float>& values) {
  std::string out = "send {\"Vector\":[";
  char buf[32];
  for (size_t i = 0; i < values.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s%.9g", i == 0 ? "" : ",", static_cast<double>(values[i]));
    out += buf;
  }
  return out + "]}";
}

}  // namespace corvale::testing
