#include "scan/file_stamp.h"

#include <cerrno>

namespace corvale::scan {

Result<FileStamp, ScanError> file_stamp_from_metadata(std::string_view path,
                                                      const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return err(ScanError{NotRegular{std::string(path)}});
  if (st.st_size < 0) return err(ScanError{Unrepresentable{std::string(path)}});
  int64_t ns = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(st.st_mtim.tv_sec), int64_t{1000000000}, &ns) ||
      __builtin_add_overflow(ns, static_cast<int64_t>(st.st_mtim.tv_nsec), &ns))
    return err(ScanError{Unrepresentable{std::string(path)}});
  return FileStamp{static_cast<int64_t>(st.st_size), ns, std::nullopt};
}

Result<FileStamp, ScanError> stat_file_stamp(std::string_view path) {
  const std::string p(path);
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return err(io_failure(path, errno));
  return file_stamp_from_metadata(path, st);
}

Result<void, ScanError> ensure_file_unchanged(std::string_view path, const FileStamp& expected) {
  auto now = stat_file_stamp(path);
  if (!now.ok()) {
    if (now.error().is<NotRegular>()) return err(ScanError{FileChanged{std::string(path)}});
    return err(std::move(now).error());
  }
  if (!(*now == expected)) return err(ScanError{FileChanged{std::string(path)}});
  return {};
}

}  // namespace corvale::scan
