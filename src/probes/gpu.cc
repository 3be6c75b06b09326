#include "probes/gpu.h"

#include <array>

#include "base/ascii.h"
#include "base/utf8.h"
#include "probes/number.h"
#include "tools/run.h"

namespace corvale::probes {
namespace {

// Tested in this order; the first hit decides.
constexpr std::array<std::string_view, 9> kVendorWords = {
    "nvidia", "geforce", "rtx", "gtx", "quadro", "radeon rx", "radeon pro", "arc(tm)", "arc "};

std::optional<GpuDevice> parse_line(std::string_view line) {
  line = trim_ascii_space(line);
  size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view id = line.substr(0, colon);
  std::string_view rest = line.substr(colon + 2);
  if (id.empty() || id.find(' ') != std::string_view::npos) return std::nullopt;
  if (id.back() < '0' || id.back() > '9') return std::nullopt;
  size_t paren = rest.find(" (");
  if (paren == std::string_view::npos) return std::nullopt;
  std::string_view description = rest.substr(0, paren);
  std::string_view after = rest.substr(paren + 2);
  while (!after.empty() && is_ascii_space(after.front())) after.remove_prefix(1);
  size_t token_end = 0;
  while (token_end < after.size() && !is_ascii_space(after[token_end])) ++token_end;
  if (token_end == 0) return std::nullopt;
  auto memory = parse_unsigned_decimal(after.substr(0, token_end));
  if (!memory) return std::nullopt;
  return GpuDevice{std::string(id), std::string(description), *memory};
}

}  // namespace

std::vector<GpuDevice> parse_gpu_device_lines(std::string_view text) {
  std::vector<GpuDevice> devices;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (auto device = parse_line(line)) devices.push_back(std::move(*device));
  }
  return devices;
}

bool gpu_vendor_keywords(const GpuDevice& device) {
  const std::string lower = ascii_lower(device.description);
  for (std::string_view word : kVendorWords)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::optional<std::string> choose_gpu_from_listing(std::string_view text) {
  auto devices = parse_gpu_device_lines(text);
  if (devices.size() < 2) return std::nullopt;  // one device leaves no choice
  const GpuDevice* kept = nullptr;
  for (const auto& device : devices) {
    if (!gpu_vendor_keywords(device)) continue;
    if (!kept || device.memory >= kept->memory) kept = &device;
  }
  if (!kept) return std::nullopt;
  return kept->id;
}

std::optional<std::string> probe_gpu_device(const std::string& server_path,
                                            std::chrono::milliseconds limit) {
  tools::RunSpec spec;
  spec.program = server_path;
  spec.args = {"--list-devices"};
  spec.times.deadline = limit;
  auto run = tools::run_to_end(spec);
  // A listing cut off midway is not trusted.
  if (!run.ok() || run->timed_out) return std::nullopt;
  return choose_gpu_from_listing(utf8_lossy(run->out) + utf8_lossy(run->err));
}

std::optional<std::string> GpuChooser::choose(const std::string& server_path) {
  std::call_once(once_, [&] { chosen_ = probe_gpu_device(server_path, limit_); });
  return chosen_;
}

std::optional<std::string> choose_gpu_device(const std::string& server_path) {
  static GpuChooser chooser;
  return chooser.choose(server_path);
}

}  // namespace corvale::probes
