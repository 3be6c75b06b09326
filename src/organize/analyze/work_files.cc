#include "organize/analyze/work_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "base/ascii.h"
#include "base/hash.h"
#include "base/utf8.h"
#include "beneath/beneath.h"
#include "catalog/generic_folders.h"
#include "catalog/natural_order.h"
#include "catalog/cover_choice.h"
#include "catalog/track_place.h"
#include "organize/credits/html_text.h"
#include "organize/evidence/patterns.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "scan/scan_error.h"
#include "text/legacy_text.h"
#include "text/unicode.h"

namespace corvale::organize::analyze {

namespace {

// A file of the work with its decoded paths.
struct FileRecord {
  std::string root;
  std::string root_key;  // component_key(root)
  std::string relative;
  std::string work_folder;
};

// The path's components joined by NUL bytes. Stored names hold no NUL, so
// comparing two keys byte by byte compares the paths component by
// component, each by its bytes, a path that is a prefix of another first;
// repeated separators and "." components do not count.
std::string component_key(std::string_view path) {
  std::string key;
  for (std::string_view part : scan::path_components(path)) {
    if (!key.empty()) key.push_back('\0');
    key += part;
  }
  return key;
}

// (root key, folder key) pairs, ordered by root, then folder.
using PathPairSet = std::set<std::pair<std::string, std::string>>;

std::string join_path(std::string_view root, std::string_view relative) {
  std::string out(root);
  if (relative.empty()) return out;
  if (!out.empty() && out.back() != scan::kPathSeparator) out.push_back(scan::kPathSeparator);
  out += relative;
  return out;
}

std::string_view last_component(std::string_view path) {
  const size_t slash = path.rfind(scan::kPathSeparator);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The name without its last extension; a name whose only dot is its first
// character, and "..", stay whole.
std::string_view name_stem(std::string_view name) {
  if (name == "..") return name;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// The ancestors of a '/'-separated relative path, from its parent up.
std::vector<std::string_view> ancestors(std::string_view relative) {
  std::vector<std::string_view> out;
  size_t slash = relative.rfind(scan::kPathSeparator);
  while (slash != std::string_view::npos && slash > 0) {
    out.push_back(relative.substr(0, slash));
    slash = relative.rfind(scan::kPathSeparator, slash - 1);
  }
  return out;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `name` (normalised and ASCII lower-cased) holds `code` with no
// ASCII digit right after it.
bool holds_code(std::string_view name, std::string_view code) {
  if (code.empty()) return false;
  size_t at = name.find(code);
  while (at != std::string_view::npos) {
    const size_t after = at + code.size();
    if (after >= name.size() || !is_ascii_digit(name[after])) return true;
    at = name.find(code, at + 1);
  }
  return false;
}

bool ends_with(std::string_view s, std::string_view tail) { return s.ends_with(tail); }

// Subfolders whose normalised, lower-cased name holds one of these hold
// scripts, lyrics or subtitles.
constexpr std::array<std::string_view, 11> kSkippedFolderWords = {
    "台本", "script", "字幕", "lyric", "歌詞", "シナリオ", "scenario", "subtitle", "자막", "대본", "가사"};

bool skip_subfolder(std::string_view folded, const std::vector<std::string>& codes) {
  if (folded.starts_with('.') || folded == "__macosx" || folded == "ly") return true;
  for (std::string_view word : kSkippedFolderWords) {
    if (folded.find(word) != std::string_view::npos) return true;
  }
  for (const MatchSpan& m : credit_pattern(CreditPattern::code_plain).find_all(folded)) {
    const std::string found = ascii_lower(folded.substr(m.begin, m.end - m.begin));
    if (std::find(codes.begin(), codes.end(), found) == codes.end()) return true;
  }
  return false;
}

// The entry's type without following a link: DT_REG, DT_DIR, DT_LNK or
// another; DT_UNKNOWN when it cannot be read.
unsigned char entry_type(int dir_fd, const struct dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type;
  struct stat st {};
  if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISLNK(st.st_mode)) return DT_LNK;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISREG(st.st_mode)) return DT_REG;
  return DT_UNKNOWN;
}

class DirHandle {
 public:
  explicit DirHandle(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    dir_ = ::fdopendir(fd);
    if (dir_ == nullptr) ::close(fd);
  }
  ~DirHandle() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_ = nullptr;
};

class FdHandle {
 public:
  explicit FdHandle(int fd) : fd_(fd) {}
  ~FdHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdHandle(const FdHandle&) = delete;
  FdHandle& operator=(const FdHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The bytes and stamp of one text file that may be read.
struct TextFile {
  std::string bytes;
  struct timespec mtime {};
};

// The whole file when it is a regular file of 1 to kMaxTextFileBytes bytes;
// nothing for a link, a FIFO or device, another size, or an error.
std::optional<TextFile> read_text_file(const std::string& path) {
  FdHandle fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 1 || uint64_t(st.st_size) > kMaxTextFileBytes) return std::nullopt;
  TextFile file;
  file.mtime = st.st_mtim;
  // One byte more than the size, so a file that grew since the stat is seen.
  file.bytes.resize(size_t(st.st_size) + 1);
  size_t got = 0;
  while (got < file.bytes.size()) {
    const ssize_t n = ::read(fd.get(), file.bytes.data() + got, file.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += size_t(n);
  }
  if (got < 1 || got > size_t(st.st_size)) return std::nullopt;
  file.bytes.resize(got);
  return file;
}

}  // namespace

std::vector<std::string> folder_codes(const std::vector<std::string>& product_codes) {
  std::vector<std::string> codes;
  for (const std::string& code : product_codes) {
    const std::string_view trimmed = text::trim_white_space(std::string_view(code));
    if (!trimmed.empty()) codes.push_back(ascii_lower(trimmed));
  }
  return codes;
}

std::string find_work_folder(std::string_view relative_path,
                             const std::vector<std::string>& codes) {
  if (!codes.empty()) {
    for (std::string_view folder : ancestors(relative_path)) {
      const std::string name = ascii_lower(text::to_nfkc(utf8_lossy(last_component(folder))));
      for (const std::string& code : codes) {
        if (holds_code(name, code)) return std::string(folder);
      }
    }
  }
  return catalog::climb_generic_folders(relative_path);
}

std::vector<std::string> title_folders_above(std::string_view work_folder) {
  std::vector<std::string> out;
  std::string_view folder = work_folder;
  while (!folder.empty()) {
    const std::string name = utf8_lossy(last_component(folder));
    if (!catalog::is_untitled_folder_name(name) && !catalog::disc_folder_number(name)) break;
    folder = catalog::parent_path(folder);
    if (folder.empty()) break;
    out.emplace_back(folder);
  }
  return out;
}

bool is_apple_double_name(std::string_view name) { return name.starts_with("._"); }

void collect_text_files(const std::string& folder, const std::vector<std::string>& codes,
                        std::vector<TextFileCandidate>& out, int max_depth) {
  std::deque<std::pair<std::string, int>> queue;
  queue.emplace_back(folder, 0);
  size_t listed = 0;
  while (!queue.empty()) {
    if (++listed > kMaxListedFolders) return;
    const auto [path, depth] = std::move(queue.front());
    queue.pop_front();
    DirHandle dir(path);
    if (dir.get() == nullptr) continue;
    const int dir_fd = ::dirfd(dir.get());
    size_t entries = 0;
    while (const struct dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (++entries > kMaxFolderEntries) break;
      const unsigned char type = entry_type(dir_fd, entry);
      if (type == DT_REG) {
        const std::string file_name = utf8_lossy(name);
        if (const auto rank = text_file_rank(file_name)) {
          out.push_back(TextFileCandidate{file_name, depth, *rank, join_path(path, name)});
        }
      } else if (type == DT_DIR && depth < max_depth) {
        const std::string folded = text::to_lower_full(text::to_nfkc(utf8_lossy(name)));
        if (!skip_subfolder(folded, codes)) queue.emplace_back(join_path(path, name), depth + 1);
      }
      // Links, FIFOs, devices, sockets and unreadable entries are passed over.
    }
  }
}

bool is_text_file_name(std::string_view name) {
  if (is_apple_double_name(name)) return false;
  const std::string lower = text::to_lower_full(utf8_lossy(name));
  constexpr std::array<std::string_view, 5> kExtensions = {".txt", ".md", ".nfo", ".html", ".htm"};
  if (std::none_of(kExtensions.begin(), kExtensions.end(),
                   [&](std::string_view e) { return ends_with(lower, e); })) {
    return false;
  }
  if (lower.find("license") != std::string::npos || lower.find("ライセンス") != std::string::npos ||
      ends_with(lower, ".srt.txt")) {
    return false;
  }
  return !credit_pattern(CreditPattern::announcement).is_match(text::to_nfkc(utf8_lossy(name)));
}

std::optional<int> text_file_rank(std::string_view name) {
  if (!is_text_file_name(name)) return std::nullopt;
  const std::string normalised = text::to_nfkc(utf8_lossy(name));
  if (credit_pattern(CreditPattern::readme_name).is_match(normalised)) return 0;
  if (credit_pattern(CreditPattern::script_name).is_match(normalised)) return std::nullopt;
  return 1;
}

int audio_extension_rank(std::string_view path) {
  const std::string_view name = last_component(path);
  const std::string_view stem = name_stem(name);
  if (stem.size() == name.size()) return 3;
  const std::string ext = ascii_lower(name.substr(stem.size() + 1));
  if (ext == "mp3") return 0;
  if (ext == "flac" || ext == "opus" || ext == "ogg" || ext == "oga") return 1;
  if (ext == "wav" || ext == "wave") return 2;
  return 3;
}

int64_t file_time_count(const struct timespec& mtime) {
  // Seconds from 1601-01-01 to 1970-01-01.
  constexpr int64_t kEpochDelta = 11'644'473'600;
  return (int64_t(mtime.tv_sec) + kEpochDelta) * 10'000'000 + int64_t(mtime.tv_nsec) / 100;
}

Result<WorkReading, storage::StorageError> read_work_files(const AnalysisInputs& inputs) {
  WorkReading reading;
  reading.title = inputs.title;
  reading.ocr_texts = inputs.cover_ocr_texts;
  reading.work_id = inputs.work_id;

  // 1. Codes.
  const std::vector<std::string> codes = folder_codes(inputs.product_codes);

  // 2. Every stored path is decoded and checked before any file is touched.
  std::vector<FileRecord> records;
  std::vector<std::string> audio;
  records.reserve(inputs.primary_files.size());
  for (const PrimaryFile& file : inputs.primary_files) {
    auto root = scan::decode_path_blob(file.root_path);
    if (!root.ok()) return Err{scan::to_storage_error(root.error())};
    auto relative = scan::decode_path_blob(file.relative_path);
    if (!relative.ok()) return Err{scan::to_storage_error(relative.error())};
    if (!beneath::is_plain_relative_path(*relative) || root->find('\0') != std::string::npos) {
      return Err{scan::to_storage_error(
          scan::ScanError{scan::InvalidConfig{std::string(kUnsafeStoredPath)}})};
    }
    // An AppleDouble companion ("._01.mp3") holds a Mac's file attributes,
    // not the file: its name and bytes are no evidence of the work.
    const bool apple_double = is_apple_double_name(last_component(*relative));
    if (!apple_double && !(file.kind == "image" && file.role != "track")) {
      reading.file_stems.push_back(utf8_lossy(name_stem(last_component(*relative))));
    }
    if (!apple_double && file.kind == "audio") audio.push_back(join_path(*root, *relative));
    std::string work_folder = find_work_folder(*relative, codes);
    std::string root_key = component_key(*root);
    records.push_back(FileRecord{std::move(root).value(), std::move(root_key),
                                 std::move(relative).value(), std::move(work_folder)});
  }

  // 3. Work-folder pairs, each with a root path and work folder to walk.
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> pairs;
  for (const FileRecord& r : records) {
    pairs.try_emplace({r.root_key, component_key(r.work_folder)}, r.root, r.work_folder);
  }

  // 4. Folder names.
  PathPairSet seen;
  for (const FileRecord& r : records) {
    for (std::string_view folder : ancestors(r.relative)) {
      if (!seen.emplace(r.root_key, component_key(folder)).second) continue;
      std::string name = utf8_lossy(last_component(folder));
      if (catalog::is_generic_folder_name(name)) continue;
      const bool inside = std::any_of(pairs.begin(), pairs.end(), [&](const auto& pair) {
        return pair.first.first == r.root_key && scan::path_starts_with(folder, pair.second.second);
      });
      (inside ? reading.work_folder_names : reading.outer_folder_names).push_back(std::move(name));
    }
  }

  // 5. Text-file candidates of at most 8 work folders, and the texts lying
  // directly in the folders above each that the work's title climbs
  // through; the root itself is never walked.
  std::vector<TextFileCandidate> candidates;
  std::set<std::pair<std::string, std::string>> read_above;
  size_t taken = 0;
  for (const auto& [key, pair] : pairs) {
    const auto& [root, work_folder] = pair;
    if (++taken > kMaxWalkedWorkFolders) break;
    if (work_folder.empty()) continue;
    collect_text_files(join_path(root, work_folder), codes, candidates);
    const std::vector<std::string> above = title_folders_above(work_folder);
    for (size_t i = 0; i < above.size(); ++i) {
      if (!read_above.emplace(key.first, component_key(above[i])).second) continue;
      // Only the folder's own files: its other subfolders may be other works.
      std::vector<TextFileCandidate> found;
      collect_text_files(join_path(root, above[i]), codes, found, 0);
      for (TextFileCandidate& c : found) {
        c.depth = static_cast<int>(i + 1);  // after the work folder's own texts
        candidates.push_back(std::move(c));
      }
    }
  }

  // 6. Readme-like names first, then the shallowest, then by name.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const TextFileCandidate& a, const TextFileCandidate& b) {
                     if (a.rank != b.rank) return a.rank < b.rank;
                     if (a.depth != b.depth) return a.depth < b.depth;
                     return catalog::natural_name_cmp(a.file_name, b.file_name) < 0;
                   });

  // 7. Reading texts.
  std::set<Blake3Digest> digests;
  size_t examined = 0;
  for (const TextFileCandidate& c : candidates) {
    if (++examined > kMaxExaminedTextFiles) break;
    std::optional<TextFile> file = read_text_file(c.path);
    if (!file) continue;
    if (!digests.insert(blake3(file->bytes)).second) continue;
    reading.signature_lines.push_back(c.file_name + ":" + std::to_string(file->bytes.size()) + ":" +
                                      std::to_string(file_time_count(file->mtime)));
    std::optional<std::string> text = text::decode_text_bytes(file->bytes);
    if (!text) continue;
    const std::string lower = ascii_lower(c.file_name);
    if (ends_with(lower, ".html") || ends_with(lower, ".htm")) *text = html_to_text(*text);
    reading.texts.push_back(WorkText{c.file_name, std::move(*text)});
    if (reading.texts.size() == kMaxTexts) break;
  }

  // 8. Audio tags, only for a work with a product code.
  if (!codes.empty()) {
    std::stable_sort(audio.begin(), audio.end(), [](const std::string& a, const std::string& b) {
      return audio_extension_rank(a) < audio_extension_rank(b);
    });
    for (size_t i = 0; i < audio.size() && i < kMaxTaggedAudioFiles; ++i) {
      for (ArtistTagRecord& r : read_audio_tag_artists(std::filesystem::path(audio[i]))) {
        reading.artist_tags.push_back(std::move(r));
      }
    }
  }
  return reading;
}

WorkReading merged_moved_reading(WorkReading before, const WorkReading& now) {
  std::set<std::string> lines(before.signature_lines.begin(), before.signature_lines.end());
  for (const std::string& line : now.signature_lines)
    if (lines.insert(line).second) before.signature_lines.push_back(line);
  for (const WorkText& text : now.texts) {
    if (before.texts.size() >= kMaxTexts) break;
    if (std::find(before.texts.begin(), before.texts.end(), text) == before.texts.end())
      before.texts.push_back(text);
  }
  if (!now.artist_tags.empty()) before.artist_tags = now.artist_tags;
  return before;
}

}  // namespace corvale::organize::analyze
