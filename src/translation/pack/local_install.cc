#include "translation/pack/local_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "jobs/analysis/pack_file_location.h"
#include "runtime/blocking.h"
#include "translation/pack/pack_files.h"
#include "translation/pack/pack_join.h"
#include "translation/pack/pack_marker.h"
#include "translation/pack/pack_sources.h"
#include "translation/pack/pack_verify_mark.h"

namespace corvale::translation {
namespace {

using SourceLists = std::vector<std::vector<std::filesystem::path>>;

// The folder whose files are looked at: the parent of a regular file (links
// followed), otherwise the chosen path itself.
Result<std::filesystem::path, PackError> source_folder(const std::filesystem::path& chosen) {
  struct stat st;
  if (::stat(chosen.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return chosen;
  if (!chosen.has_parent_path()) return Err{PackError{PackMissing{chosen.string()}}};
  return chosen.parent_path();
}

// The source list of every spec file, in spec order, on the blocking pool.
asio::awaitable<Result<SourceLists, PackError>> locate_sources(std::shared_ptr<PackHandle> pack,
                                                               std::filesystem::path source) {
  // A named task: GCC 12 destroys lambda temporaries of a co_await
  // expression twice.
  auto task = [pack, source = std::move(source)] {
    return jobs::locate_pack_files(PackPartFinder{}, pack->spec.files, pack_folder(*pack), source);
  };
  std::optional<Result<SourceLists, PackError>> out;
  try {
    auto located = co_await runtime::run_blocking(std::move(task));
    if (located.ok()) {
      out.emplace(std::move(located).value());
    } else {
      out.emplace(Err{PackError{PackMissing{located.error().file}}});
    }
  } catch (const std::exception& e) {
    out.emplace(Err{PackError{PackIo{e.what()}}});
  }
  co_return std::move(*out);
}

// The copy of one spec file into its ".partial" file with its digest, on
// the blocking pool.
asio::awaitable<Result<std::string, PackError>> join_on_blocking_pool(
    std::shared_ptr<PackHandle> pack, std::vector<std::filesystem::path> parts,
    std::filesystem::path dest, uint64_t base_bytes) {
  auto task = [pack, parts = std::move(parts), dest = std::move(dest), base_bytes] {
    return join_parts_hashed(parts, dest, pack->cancel, pack_progress_callback(pack, base_bytes));
  };
  std::optional<Result<std::string, PackError>> out;
  try {
    out.emplace(co_await runtime::run_blocking(std::move(task)));
  } catch (const std::exception& e) {
    out.emplace(Err{PackError{PackIo{e.what()}}});
  }
  co_return std::move(*out);
}

// Puts a joined ".partial" copy in place when its digest and size are the
// spec's; otherwise deletes it and names the file.
PackOutcome settle_copy(const records::PackFile& file, const std::filesystem::path& partial,
                        const std::filesystem::path& final_path, const std::string& digest) {
  if (ascii_iequals(digest, file.sha256)) {
    struct stat st;
    if (::lstat(partial.c_str(), &st) != 0) return Err{pack_io_error(errno)};
    if (static_cast<uint64_t>(st.st_size) == file.bytes) {
      if (::rename(partial.c_str(), final_path.c_str()) != 0) return Err{pack_io_error(errno)};
      return {};
    }
  }
  if (::unlink(partial.c_str()) != 0 && errno != ENOENT) return Err{pack_io_error(errno)};
  return Err{PackError{PackIntegrity{file.name}}};
}

// Steps after taking the pack: everything whose outcome finish_pack_work
// publishes.
asio::awaitable<PackOutcome> run_local_install(std::shared_ptr<PackHandle> pack,
                                               std::filesystem::path chosen) {
  auto source = source_folder(chosen);
  if (!source.ok()) co_return Err{std::move(source).error()};

  const std::filesystem::path folder = pack_folder(*pack);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) co_return Err{PackError{PackIo{ec.message()}}};
  // From here on the pack no longer counts as installed.
  ::unlink((folder / kMarkerFileName).c_str());

  std::optional<Result<SourceLists, PackError>> located;
  located.emplace(co_await locate_sources(pack, std::move(source).value()));
  if (!located->ok()) co_return Err{std::move(*located).error()};
  const SourceLists lists = std::move(*located).value();

  set_pack_phase(*pack, PackPhase::Installing, 0, std::nullopt);
  uint64_t done = 0;
  std::vector<std::string> copied;
  for (size_t i = 0; i < pack->spec.files.size(); ++i) {
    const records::PackFile& file = pack->spec.files[i];
    if (lists[i].empty()) {  // already in the pack folder; hashed while verifying
      done += file.bytes;
      continue;
    }
    const std::filesystem::path final_path = folder / file.name;
    const std::filesystem::path partial = partial_path(final_path);
    std::optional<Result<std::string, PackError>> digest;
    digest.emplace(co_await join_on_blocking_pool(pack, lists[i], partial, done));
    if (!digest->ok()) {
      ::unlink(partial.c_str());
      co_return Err{std::move(*digest).error()};
    }
    PackOutcome settled = settle_copy(file, partial, final_path, **digest);
    if (!settled.ok()) co_return settled;
    done += file.bytes;
    copied.push_back(file.name);
  }
  co_return co_await verify_and_mark_installed(pack, std::move(copied),
                                               std::string(kLocalInstallSource));
}

}  // namespace

asio::awaitable<PackOutcome> install_local_pack(std::shared_ptr<PackHandle> pack,
                                                std::filesystem::path chosen) {
  if (auto taken = begin_pack_work(*pack); !taken.ok()) co_return taken;
  std::optional<PackOutcome> outcome;
  try {
    outcome.emplace(co_await run_local_install(pack, std::move(chosen)));
  } catch (const std::exception& e) {
    outcome.emplace(Err{PackError{PackIo{e.what()}}});
  }
  co_return end_pack_work(*pack, std::move(*outcome));
}

}  // namespace corvale::translation
