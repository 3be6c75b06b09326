// The entries of a language-model server's "--list-devices" listing and the
// vendor words that mark a discrete GPU among them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::probes {

// One line of the device listing.
struct GpuDevice {
  std::string id;           // before the first ": "; no blank, ends in a digit
  std::string description;  // after that ": " up to the first " ("
  uint64_t memory = 0;      // first number after the " (" (compared only)
  friend bool operator==(const GpuDevice&, const GpuDevice&) = default;
};

// The device entries of a listing, in listing order. Lines that do not have
// the entry form (headings, blank lines, malformed ids or sizes) are skipped.
std::vector<GpuDevice> parse_gpu_device_lines(std::string_view text);

// True when the description names a discrete GPU by one of the vendor
// words (ASCII letters compared without case).
bool gpu_vendor_keywords(const GpuDevice& device);

}  // namespace corvale::probes
