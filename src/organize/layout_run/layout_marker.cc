/*
 * Keeps one small text record per op on disk, so that it outlives a crash. write_marker puts an
 * IntentMarker into lines with marker_text and renames the finished file into place; read_markers
 * later lists the folder and turns each file back with parse_marker. Writer and parser share the
 * magic line, the keys and the hex form, so a change to one needs the same change in the other.
 * The folder is the only state between calls, and open_marker_folder comes first because it
 * creates that folder.
 */
#include "organize/layout_run/layout_marker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace corvale::organize::layout {

namespace {

constexpr std::string_view kMagic = "corvale-layout-marker 1";

std::string os_text(const std::string& what, int err) {
  return what + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
}

// Writes each byte as two lower-case digits, high half first: "ab" becomes "=6162". A space or
// newline in a path thus never reaches the text, where it would split a token or a line.
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2 + 1);
  out += '=';  // keeps an empty value a visible token
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Undoes hex and refuses what hex would not write: a missing '=', an odd number of digits, upper
// case. "=4a" gives 4 * 16 + 10 = 74, the byte 'J'; "=" alone gives the empty string, which is a
// value and not a failure.
std::optional<std::string> unhex(std::string_view text) {
  if (text.empty() || text.front() != '=' || (text.size() - 1) % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 1; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// read_identity in parse_marker takes these five numbers in the same order; they carry no names on
// disk.
std::string identity_text(const EntryIdentity& id) {
  return std::to_string(id.device) + " " + std::to_string(id.inode) + " " + std::to_string(id.type) + " " +
         std::to_string(id.size) + " " + std::to_string(id.birth_ns);
}

std::string marker_name(int64_t op_id) { return "op-" + std::to_string(op_id) + ".marker"; }
std::string temp_name(int64_t op_id) { return "op-" + std::to_string(op_id) + ".tmp"; }

const char* phase_text(MarkerPhase p) {
  switch (p) {
    case MarkerPhase::moving: return "moving";
    case MarkerPhase::copying: return "copying";
    case MarkerPhase::copied: return "copied";
  }
  return "moving";
}

Result<void, std::string> sync_folder(const MarkerFolder& folder) {
  const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Err{os_text("cannot open " + folder.path.string(), errno)};
  const int rc = ::fsync(fd);
  // Taken before close, which may set errno itself.
  const int err = errno;
  ::close(fd);
  if (rc != 0) return Err{os_text("cannot sync " + folder.path.string(), err)};
  return {};
}

}  // namespace

std::string marker_text(const IntentMarker& m) {
  std::ostringstream out;
  out << kMagic << "\n";
  out << "batch " << m.batch_id << "\n";
  out << "op " << m.op_id << "\n";
  out << "direction " << (m.direction == RunDirection::apply ? "apply" : "undo") << "\n";
  out << "kind " << hex(m.kind) << "\n";
  out << "root_id " << m.root_id << "\n";
  out << "root " << hex(m.root) << "\n";
  out << "from " << hex(m.from) << "\n";
  out << "to " << hex(m.to) << "\n";
  out << "source " << identity_text(m.source) << "\n";
  if (m.target) out << "target " << identity_text(*m.target) << "\n";
  out << "phase " << phase_text(m.phase) << "\n";
  // Comes last, so that a text cut short before it is refused by parse_marker.
  out << "end\n";
  return out.str();
}

// The key of each line chooses how the rest is read, so fields may come in any order after the
// magic line. An unknown key, a blank line or a number that does not parse refuses the whole text;
// what follows the end line is not looked at.
std::optional<IntentMarker> parse_marker(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  if (!std::getline(in, line) || line != kMagic) return std::nullopt;
  IntentMarker m;
  bool ended = false;
  int seen = 0;
  auto read_identity = [](std::istringstream& fields, EntryIdentity& id) {
    return static_cast<bool>(fields >> id.device >> id.inode >> id.type >> id.size >> id.birth_ns);
  };
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    std::string value;
    if (key == "end") {
      ended = true;
      break;
    } else if (key == "batch") {
      if (!(fields >> m.batch_id)) return std::nullopt;
    } else if (key == "op") {
      if (!(fields >> m.op_id)) return std::nullopt;
    } else if (key == "root_id") {
      if (!(fields >> m.root_id)) return std::nullopt;
    } else if (key == "direction") {
      fields >> value;
      if (value == "apply") m.direction = RunDirection::apply;
      else if (value == "undo") m.direction = RunDirection::undo;
      else return std::nullopt;
    } else if (key == "kind" || key == "root" || key == "from" || key == "to") {
      fields >> value;
      auto bytes = unhex(value);
      if (!bytes) return std::nullopt;
      (key == "kind" ? m.kind : key == "root" ? m.root : key == "from" ? m.from : m.to) = *bytes;
    } else if (key == "source") {
      if (!read_identity(fields, m.source)) return std::nullopt;
    } else if (key == "target") {
      EntryIdentity id;
      if (!read_identity(fields, id)) return std::nullopt;
      m.target = id;
    } else if (key == "phase") {
      fields >> value;
      if (value == "moving") m.phase = MarkerPhase::moving;
      else if (value == "copying") m.phase = MarkerPhase::copying;
      else if (value == "copied") m.phase = MarkerPhase::copied;
      else return std::nullopt;
    } else {
      return std::nullopt;
    }
    ++seen;
  }
  // A marker is whole only with its end line and its eleven fixed fields.
  if (!ended || seen < 10 || m.op_id <= 0) return std::nullopt;
  return m;
}

Result<MarkerFolder, std::string> open_marker_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Err{os_text("cannot create " + path.string(), errno)};
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Err{os_text("cannot read " + path.string(), errno)};
  // lstat does not follow links, so a link to a folder fails here. The test comes before chmod,
  // which would follow the link and change the folder behind it.
  if (!S_ISDIR(st.st_mode)) return Err{path.string() + " is not a folder"};
  if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
    return Err{os_text("cannot make " + path.string() + " private", errno)};
  return MarkerFolder{path};
}

// The op's earlier marker stays in place until the rename replaces it, so a change of phase leaves
// no moment without one. The content is synced before the rename, or a crash could leave the final
// name on a file whose bytes never reached the disk. A failed folder sync at the end is returned
// as an error with the new marker already in place.
Result<void, std::string> write_marker(const MarkerFolder& folder, const IntentMarker& marker) {
  const std::filesystem::path temp = folder.path / temp_name(marker.op_id);
  const std::filesystem::path final_path = folder.path / marker_name(marker.op_id);
  // A temporary file left by a crash never got into place.
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Err{os_text("cannot create " + temp.string(), errno)};
  const std::string text = marker_text(marker);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return Err{os_text("cannot write " + temp.string(), err)};
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return Err{os_text("cannot sync " + temp.string(), err)};
  }
  ::close(fd);
  if (::rename(temp.c_str(), final_path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Err{os_text("cannot place " + final_path.string(), err)};
  }
  return sync_folder(folder);
}

Result<void, std::string> remove_marker(const MarkerFolder& folder, int64_t op_id) {
  const std::filesystem::path final_path = folder.path / marker_name(op_id);
  // A marker already gone counts as removed, so the call can be repeated.
  if (::unlink(final_path.c_str()) != 0 && errno != ENOENT)
    return Err{os_text("cannot remove " + final_path.string(), errno)};
  return sync_folder(folder);
}

Result<MarkerScan, std::string> read_markers(const MarkerFolder& folder) {
  DIR* dir = ::opendir(folder.path.c_str());
  if (dir == nullptr) return Err{os_text("cannot list " + folder.path.string(), errno)};
  // Names are gathered first, since the pass below unlinks files and the folder should not change
  // while it is being listed.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  MarkerScan scan;
  bool removed_temp = false;
  for (const std::string& name : names) {
    const std::filesystem::path p = folder.path / name;
    if (name.size() > 4 && name.ends_with(".tmp") && name.starts_with("op-")) {
      // The unlink stands to the left of ||, so it runs for each temporary file even once the flag
      // is set.
      removed_temp = ::unlink(p.c_str()) == 0 || removed_temp;
      continue;
    }
    if (!name.starts_with("op-") || !name.ends_with(".marker")) continue;
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      scan.unreadable.push_back(name);
      continue;
    }
    std::string text;
    char buf[4096];
    // Reading stops once the text has reached 1 MiB, so a stray large file cannot fill the memory.
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < (1u << 20)) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    auto marker = parse_marker(text);
    // A marker must name the op of its file: one for op 7 found in op-8.marker is reported, not
    // used.
    if (!marker || marker_name(marker->op_id) != name) {
      scan.unreadable.push_back(name);
      continue;
    }
    scan.markers.push_back(std::move(*marker));
  }
  // The names were sorted as text, which puts op-10.marker before op-9.marker; by number, op 9
  // comes first.
  std::sort(scan.markers.begin(), scan.markers.end(),
            [](const IntentMarker& a, const IntentMarker& b) { return a.op_id < b.op_id; });
  if (removed_temp) TRY(sync_folder(folder));
  return scan;
}

}  // namespace corvale::organize::layout
