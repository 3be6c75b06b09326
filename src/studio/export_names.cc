#include "studio/export_names.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_name_fit.h"
#include "base/write_all.h"
#include "studio/part_file.h"
#include "studio/studio_text.h"
#include "transcript/transcript_export.h"

namespace corvale::studio {
namespace {


// A file name holds at most 255 bytes here, and a safe name may hold 120
// characters of up to 4 bytes each. Stems are cut to this many bytes so
// that the position, the language, the format and a ".10000" still fit.
constexpr size_t kMaxStemBytes = 200;

// `name` cut to at most kMaxStemBytes at a character boundary, without the
// white space the cut leaves at its end.
std::string fit_stem(std::string name) {
  if (name.size() <= kMaxStemBytes) return name;
  return trimmed(std::string_view(name).substr(0, utf8_fit(name, kMaxStemBytes)));
}

storage::StorageError name_limit() { return storage::Io{std::string(kExportNameLimit), EEXIST}; }

}  // namespace

int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int e = errno;
  if (e != EINVAL && e != ENOSYS) return e;
  // A file system without the no-replace rename: a hard link fails on an
  // existing name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

std::string track_file_stem(size_t position, std::string_view title) {
  std::string stem = transcript::safe_file_name(title, "x");
  stem.resize(stem.size() - 2);  // the ".x"
  char number[32];
  std::snprintf(number, sizeof number, "%02zu_", position + 1);
  return number + fit_stem(std::move(stem));
}

std::string tsv_export_name(std::string_view work_title, std::string_view language) {
  std::string name = transcript::safe_file_name(work_title, "tsv");
  name.resize(name.size() - 4);  // the final ".tsv"
  return fit_stem(std::move(name)) + "." + std::string(language) + ".tsv";
}

std::string pack_file_name(std::string_view code_or_title, std::string_view language) {
  std::string name = transcript::safe_file_name(code_or_title, "zip");
  name.resize(name.size() - 4);  // the final ".zip"
  return fit_stem(std::move(name)) + "_" + std::string(language) + "_subtitles.zip";
}

std::string numbered_path(std::string_view path, int attempt) {
  if (attempt == 0) return std::string(path);
  const size_t slash = path.rfind('/');
  const size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = path.substr(name_at);
  const size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot > 0;
  std::string out(path.substr(0, name_at));
  out += has_extension ? name.substr(0, dot) : name;
  out += "." + std::to_string(attempt + 1);
  if (has_extension) out += name.substr(dot);
  return out;
}

int write_all_to_fd(int fd, std::string_view bytes) { return write_all(fd, bytes); }

FileWriter disk_writer() {
  return FileWriter{&write_all_to_fd, [](int fd) { return ::fsync(fd) == 0 ? 0 : errno; }};
}

Result<std::string, storage::StorageError> unique_export_path(std::string_view path,
                                                              std::string_view bytes,
                                                              const FileWriter& writer) {
  const std::string wanted(path);
  const size_t slash = wanted.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : wanted.substr(0, slash == 0 ? 1 : slash);
  auto created = PartFile::create(folder);
  if (!created.ok()) {
    const auto* io = created.error().get_if<storage::Io>();
    return Err{storage::io_error(wanted, io != nullptr ? io->errno_value : EIO)};
  }
  PartFile part = std::move(created).value();
  if (const int failed = part.write_and_flush(bytes, writer); failed != 0)
    return Err{storage::io_error(wanted, failed)};
  return part.persist_unique(wanted);
}

Result<std::string, storage::StorageError> persist_unique_path(std::string_view temporary,
                                                               std::string_view wanted) {
  const std::string from(temporary);
  for (int attempt = 0; attempt < kExportNameAttempts; ++attempt) {
    const std::string candidate = numbered_path(wanted, attempt);
    const int failed = rename_no_replace(from, candidate);
    if (failed == 0) return candidate;
    if (failed == EEXIST) continue;
    ::unlink(from.c_str());
    return Err{storage::io_error(candidate, failed)};
  }
  ::unlink(from.c_str());
  return Err{name_limit()};
}

}  // namespace corvale::studio
