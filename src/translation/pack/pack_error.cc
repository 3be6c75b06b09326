#include "translation/pack/pack_error.h"

#include <cerrno>

#include <system_error>

#include "json/writer.h"

namespace corvale::translation {
namespace {

struct Parts {
  std::string_view code;
  std::string_view key;    // empty: no parameter
  std::string_view value;
};

Parts parts_of(const PackError& e) {
  return std::visit(
      [](const auto& v) -> Parts {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, PackBusy>) return {"PACK_BUSY", {}, {}};
        if constexpr (std::is_same_v<T, PackCancelled>) return {"PACK_CANCELLED", {}, {}};
        if constexpr (std::is_same_v<T, PackSource>) return {"PACK_SOURCE", {}, {}};
        if constexpr (std::is_same_v<T, PackNetwork>) return {"PACK_NETWORK", "detail", v.detail};
        if constexpr (std::is_same_v<T, PackNetworkMirror>)
          return {"PACK_NETWORK.mirror", "detail", v.detail};
        if constexpr (std::is_same_v<T, PackIntegrity>) return {"PACK_INTEGRITY", "file", v.file};
        if constexpr (std::is_same_v<T, PackMissing>) return {"PACK_MISSING", "file", v.file};
        if constexpr (std::is_same_v<T, PackIo>) return {"PACK_IO", "detail", v.detail};
      },
      e);
}

}  // namespace

std::string to_string(const PackError& e) {
  const Parts p = parts_of(e);
  std::string out(p.code);
  if (p.key.empty()) return out;
  out += " {";
  json::append_escaped(out, p.key);
  out += ':';
  json::append_escaped(out, p.value);
  out += '}';
  return out;
}

PackError pack_io_error(int errno_value) {
  switch (errno_value) {
    case ENOSPC:
    case EDQUOT: return PackIo{std::string(kDiskFull)};
    case EACCES:
    case EPERM:
    case EROFS: return PackIo{std::string(kDiskDenied)};
    default: return PackIo{std::generic_category().message(errno_value)};
  }
}

}  // namespace corvale::translation
