#include "audio/stale_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "audio/decoder_fallback.h"
#include "base/user_temp_dir.h"

namespace corvale::audio {

size_t sweep_stale_audio_files(const Clock& clock) {
  const std::string dir_path = user_temp_dir_path();
  DIR* dir = ::opendir(dir_path.c_str());
  if (!dir) return 0;
  const int64_t now_ms = clock.now_ms();
  size_t deleted = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() < kCopyPrefix.size() + kCopySuffix.size() || !name.starts_with(kCopyPrefix) ||
        !name.ends_with(kCopySuffix)) {
      continue;
    }
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    const int64_t written_ms = int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    if (written_ms > now_ms || now_ms - written_ms < kStaleCopyAgeMs) continue;
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++deleted;
  }
  ::closedir(dir);
  return deleted;
}

}  // namespace corvale::audio
