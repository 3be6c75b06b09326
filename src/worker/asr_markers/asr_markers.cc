#include "worker/asr_markers/asr_markers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/user_temp_dir.h"

namespace corvale::worker {
namespace {

constexpr uint8_t kUnset = 0;
constexpr uint8_t kOffCpu = 1;
constexpr uint8_t kOnCpu = 2;

// The folder of `path` opened without following a link, and the file name;
// -1 when the folder is not a private folder of this user.
int open_private_folder(const std::string& path, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return -1;
  name = path.substr(slash + 1);
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return -1;
  struct stat st;
  if (::fstat(dir, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    ::close(dir);
    return -1;
  }
  return dir;
}

std::optional<std::string> join(std::optional<std::string> folder, std::string_view name) {
  if (!folder) return std::nullopt;
  return *folder + "/" + std::string(name);
}

}  // namespace

std::optional<std::string> asr_marker_folder() {
  auto dir = user_temp_dir();
  if (!dir.ok()) return std::nullopt;
  return std::move(*dir);
}

void create_marker_file(const std::string& path) {
  std::string name;
  const int dir = open_private_folder(path, name);
  if (dir < 0) return;
  const int fd =
      ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd >= 0) ::close(fd);
  ::close(dir);
}

void remove_marker_file(const std::string& path) {
  std::string name;
  const int dir = open_private_folder(path, name);
  if (dir < 0) return;
  ::unlinkat(dir, name.c_str(), 0);
  ::close(dir);
}

bool marker_file_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> AsrMarkers::gpu_trial_marker() const {
  return join(folder_(), kAsrGpuTrialMarkerName);
}

std::optional<std::string> AsrMarkers::on_cpu_marker() const {
  return join(folder_(), kAsrOnCpuMarkerName);
}

bool AsrMarkers::asr_on_cpu() const {
  const uint8_t cached = cached_.load();
  if (cached != kUnset) return cached == kOnCpu;
  const auto path = on_cpu_marker();
  return path && marker_file_exists(*path);
}

void AsrMarkers::set_asr_on_cpu(bool on_cpu) {
  const uint8_t value = on_cpu ? kOnCpu : kOffCpu;
  if (cached_.exchange(value) == value) return;
  const auto path = on_cpu_marker();
  if (!path) return;
  if (on_cpu) {
    create_marker_file(*path);
  } else {
    remove_marker_file(*path);
  }
}

AsrMarkers& process_asr_markers() {
  static AsrMarkers markers;
  return markers;
}

std::optional<std::string> asr_gpu_trial_marker() {
  return process_asr_markers().gpu_trial_marker();
}
bool asr_on_cpu() { return process_asr_markers().asr_on_cpu(); }
void set_asr_on_cpu(bool on_cpu) { process_asr_markers().set_asr_on_cpu(on_cpu); }

}  // namespace corvale::worker
