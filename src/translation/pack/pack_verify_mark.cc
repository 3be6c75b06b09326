#include "translation/pack/pack_verify_mark.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/ascii.h"
#include "base/child_process.h"
#include "runtime/blocking.h"
#include "translation/pack/pack_files.h"
#include "translation/pack/pack_marker.h"

namespace corvale::translation {
namespace {

// pack_file_sha256 of `path` on the blocking pool; a read error or a task
// that failed is PackIo with its text.
asio::awaitable<Result<std::string, PackError>> hash_on_blocking_pool(std::filesystem::path path) {
  // A named task: GCC 12 destroys lambda temporaries of a co_await
  // expression twice.
  auto task = [path = std::move(path)] { return pack_file_sha256(path); };
  std::optional<Result<std::string, PackError>> out;
  try {
    auto digest = co_await runtime::run_blocking(std::move(task));
    if (digest.ok()) {
      out.emplace(std::move(digest).value());
    } else {
      out.emplace(Err{PackError{PackIo{digest.error().message()}}});
    }
  } catch (const std::exception& e) {
    out.emplace(Err{PackError{PackIo{e.what()}}});
  }
  co_return std::move(*out);
}

}  // namespace

PackOutcome write_file_then_rename(const std::filesystem::path& partial,
                                   const std::filesystem::path& final_path, std::string_view text) {
  UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valid()) return Err{pack_io_error(errno)};
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{pack_io_error(errno)};
    }
    written += static_cast<size_t>(n);
  }
  if (::fdatasync(fd.get()) != 0) return Err{pack_io_error(errno)};
  if (::close(fd.release()) != 0) return Err{pack_io_error(errno)};
  if (::rename(partial.c_str(), final_path.c_str()) != 0) return Err{pack_io_error(errno)};
  return {};
}

asio::awaitable<PackOutcome> verify_and_mark_installed(std::shared_ptr<PackHandle> pack,
                                                       std::vector<std::string> pre_verified,
                                                       std::string source) {
  const uint64_t total = pack_total_bytes(pack->spec);
  set_pack_phase(*pack, PackPhase::Verifying, total, std::nullopt);
  const std::filesystem::path folder = pack_folder(*pack);
  for (const records::PackFile& file : pack->spec.files) {
    if (std::find(pre_verified.begin(), pre_verified.end(), file.name) != pre_verified.end()) {
      continue;
    }
    if (pack->cancel.load()) co_return Err{PackError{PackCancelled{}}};
    const std::filesystem::path path = folder / file.name;
    std::optional<Result<std::string, PackError>> digest;
    digest.emplace(co_await hash_on_blocking_pool(path));
    if (!digest->ok()) co_return Err{std::move(*digest).error()};
    if (!ascii_iequals(**digest, file.sha256)) {
      // unlink removes a link itself and leaves whatever it points at.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) co_return Err{pack_io_error(errno)};
      co_return Err{PackError{PackIntegrity{file.name}}};
    }
  }
  Marker marker;
  marker.revision = pack->spec.revision;
  marker.files = expected_marker_files(pack->spec);
  marker.installed_ms = stamp_ms(*pack->clock);
  marker.source = std::move(source);
  co_return write_file_then_rename(folder / kMarkerPartialName, folder / kMarkerFileName,
                                   write_marker(marker));
}

}  // namespace corvale::translation
