/*
 * Finds the subtitle files named after a media file by listing its folder, then loads and parses
 * them. The listing only collects paths; no subtitle file is opened until it has ended and an
 * untagged one was found, since translations count only beside the work's own lines. Each path
 * then goes through parse_sidecar_file, which checks the extension before read_small_file loads
 * the bytes for read_subtitle_text. A file that can't be read becomes absence, while the parser's
 * refusal travels as an error.
 */
#include "audio/sidecar/sidecar_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "base/utf8.h"
#include "text/unicode.h"

namespace corvale::audio {

namespace {

std::string lower_name(std::string_view name) {
  return text::to_utf8(text::lower_full(text::decode_utf8(utf8_lossy(name))));
}

// The whole file, or absent when it is not a regular file, cannot be read or
// is too large. O_NONBLOCK keeps a FIFO from blocking the open.
std::optional<std::string> read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Tested before reading, so a file already over the limit is turned away without loading any of
  // it.
  if (static_cast<uint64_t>(st.st_size) > kMaxSidecarBytes) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    out.append(buf, static_cast<size_t>(n));
    // A file that grew while being read is held to the same limit.
    if (out.size() > kMaxSidecarBytes) return std::nullopt;
  }
  return out;
}

}  // namespace

Result<std::optional<std::vector<Cue>>, SubtitleError> parse_sidecar_file(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string_view name =
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension, so a file called just ".srt" is absent.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  if (!is_subtitle_extension(extension)) return std::nullopt;
  std::optional<std::string> bytes = read_small_file(path);
  if (!bytes) return std::nullopt;
  return std::optional<std::vector<Cue>>{TRY(read_subtitle_text(*bytes, extension))};
}

Result<std::optional<SidecarSubtitles>, SubtitleError> read_sidecar_subtitles(
    const std::string& media_path) {
  const size_t slash = media_path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string folder = slash == 0 ? "/" : media_path.substr(0, slash);
  const std::string name = media_path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const size_t name_dot = name.rfind('.');
  const std::string stem =
      lower_name(name_dot == std::string::npos || name_dot == 0 ? name : name.substr(0, name_dot));

  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  // Joins the name as listed, not its lowered form, which a case-sensitive file system would not
  // find. The result is a copy because the next readdir may overwrite the entry.
  auto join = [&](const char* entry) {
    return folder == "/" ? "/" + std::string(entry) : folder + "/" + entry;
  };
  std::optional<std::string> untagged;
  std::vector<std::pair<std::string, std::string>> tagged;  // (language, path)
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string lowered = lower_name(entry->d_name);
    const size_t dot = lowered.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string_view extension = std::string_view(lowered).substr(dot + 1);
    if (extension != "srt" && extension != "vtt" && extension != "lrc") continue;
    // The last dot must not lie inside the stem: song.srt.mp3 has the stem "song.srt", so song.srt
    // with its dot at 4 is passed over.
    if (!lowered.starts_with(stem) || dot < stem.size()) continue;
    if (dot == stem.size()) {
      untagged = join(entry->d_name);
    } else if (lowered[stem.size()] == '.') {
      // For the stem "track01" (7 bytes), track01.zh-TW.srt has its last dot at 13, so the tag is
      // the 5 bytes from 8, "zh-tw". track010.srt never gets here, as its byte 7 is not a dot.
      const std::string_view tag =
          std::string_view(lowered).substr(stem.size() + 1, dot - stem.size() - 1);
      if (auto language = normalize_lang_code(tag)) {
        tagged.emplace_back(std::move(*language), join(entry->d_name));
      }
    }
  }
  dir.reset();
  if (!untagged) return std::nullopt;

  std::optional<std::vector<Cue>> cues = TRY(parse_sidecar_file(*untagged));
  if (!cues || cues->empty()) return std::nullopt;
  SidecarSubtitles out{*untagged, std::move(*cues), {}};
  for (auto& [language, path] : tagged) {
    // Unlike TRY above, value_or drops a refusal, so one bad translation does not lose the rest.
    std::optional<std::vector<Cue>> translated =
        parse_sidecar_file(path).value_or(std::optional<std::vector<Cue>>{});
    if (translated && !translated->empty()) {
      out.translations.push_back({std::move(language), std::move(*translated)});
    }
  }
  return std::optional<SidecarSubtitles>{std::move(out)};
}

}  // namespace corvale::audio
