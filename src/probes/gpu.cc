#include "probes/gpu.h"

#include <array>

#include "base/ascii.h"
#include "probes/number.h"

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

}  // namespace corvale::probes
