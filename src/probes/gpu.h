// The GPU device handed to the language-model server: chosen once per
// process from the server's own "--list-devices" listing.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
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

// The choice over a listing: nothing with fewer than two entries or without
// a discrete GPU; otherwise the discrete GPU with the most memory, a tie
// going to the later entry.
std::optional<std::string> choose_gpu_from_listing(std::string_view text);

// Runs `server --list-devices` within `limit` and chooses from standard
// output followed by standard error. A server that is missing, fails or
// overruns the limit gives nothing.
std::optional<std::string> probe_gpu_device(const std::string& server_path,
                                            std::chrono::milliseconds limit);

inline constexpr std::chrono::milliseconds kGpuListingLimit{30'000};

// Remembers the first choice: the first `choose` runs the listing with the
// path it is given (concurrent callers wait for it); later calls return the
// stored result whatever path they pass.
class GpuChooser {
 public:
  explicit GpuChooser(std::chrono::milliseconds limit = kGpuListingLimit) : limit_(limit) {}
  std::optional<std::string> choose(const std::string& server_path);

 private:
  std::chrono::milliseconds limit_;
  std::once_flag once_;
  std::optional<std::string> chosen_;
};

// The process-wide choice.
std::optional<std::string> choose_gpu_device(const std::string& server_path);

}  // namespace corvale::probes
