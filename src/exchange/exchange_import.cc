/*
 * Loads an exchange folder into memory, one sub-folder after another. For each, the names are
 * listed, sorted and cut to the limit, then each file goes through read_record_file for its bytes
 * and parse_exchange_record for its record. Two kinds of trouble stay apart on the way up: a file
 * passed over becomes a line in a `skipped` list and the read goes on, while a failure travels
 * back as text and ends it. read_exchange_chunk does the loop; read_exchange_kind runs it once
 * without limits, and a caller with a memory budget can instead resume from `next`.
 */
#include "exchange/exchange_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <filesystem>

#include "exchange/import_checks.h"
#include "json/json.h"

namespace corvale::exchange {

// Every field may be missing (it keeps the record's default); optional
// fields also take null as absent.
CORVALE_JSON_RECORD(PerformerJson, "PerformerJson", CORVALE_FIELD(name).or_default(),
                    CORVALE_FIELD(aliases).or_default());
// A file without "name" still parses, to an empty name; the batch import passes such a record
// over.
CORVALE_JSON_RECORD(StudioJson, "StudioJson", CORVALE_FIELD(name).or_default(),
                    CORVALE_FIELD(parent_studio).or_default());
CORVALE_JSON_RECORD(TagJson, "TagJson", CORVALE_FIELD(name).or_default(),
                    CORVALE_FIELD(aliases).or_default(), CORVALE_FIELD(parents).or_default());
CORVALE_JSON_RECORD(SceneJson, "SceneJson", CORVALE_FIELD(title).or_default(),
                    CORVALE_FIELD(studio).or_default(), CORVALE_FIELD(url).or_default(),
                    CORVALE_FIELD(date).or_default(),
                    CORVALE_FIELD(rating).or_default().with<SaturatingOptionalInt64Codec>(),
                    CORVALE_FIELD(organized).or_default(),
                    CORVALE_FIELD(play_count).or_default().with<SaturatingInt64Codec>(),
                    CORVALE_FIELD(play_duration).or_default().with<SaturatingInt64Codec>(),
                    CORVALE_FIELD(resume_time).or_default(), CORVALE_FIELD(details).or_default(),
                    CORVALE_FIELD(performers).or_default(), CORVALE_FIELD(tags).or_default(),
                    CORVALE_FIELD(markers).or_default(), CORVALE_FIELD(files).or_default(),
                    CORVALE_FIELD(fingerprints).or_default(),
                    CORVALE_FIELD(created_at).or_default(), CORVALE_FIELD(updated_at).or_default());

namespace {

namespace fs = std::filesystem;

// Copies the text at once, because a later strerror call may reuse the buffer it returns.
std::string system_text(int errno_value) { return std::strerror(errno_value); }

// Closes a descriptor at scope exit.
struct FdCloser {
  // A negative value means there is nothing to close.
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The bytes of one record file, or why it is passed over (longer than the
// limit, or a link); the failure text otherwise.
struct RecordBytes {
  // An empty file gives an empty string here, which is not the same as no value.
  std::optional<std::string> bytes;
  // May be a view because the notices assigned to it are constants that live as long as the
  // program.
  std::string_view passed_over;  // when there are no bytes
};

// Opens first and inspects the open descriptor afterwards, so the file that was checked is the
// file that is read, even if the path is replaced meanwhile.
Result<RecordBytes, std::string> read_record_file(const std::string& path) {
  // Every failure names the file. A link named like a record file is
  // never followed (ELOOP), only named.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // Must come before the general test below, which would turn a mere link into a failure that ends
  // the whole read.
  if (fd < 0 && errno == ELOOP) return RecordBytes{std::nullopt, kLinkedFileNotice};
  if (fd < 0) return Err{path + ": " + system_text(errno)};
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err{path + ": " + system_text(errno)};
  // Opening a directory read-only succeeds, so it has to be turned away here; EISDIR supplies the
  // system's wording.
  if (S_ISDIR(st.st_mode)) return Err{path + ": " + system_text(EISDIR)};
  if (!S_ISREG(st.st_mode)) return Err{path + ": not a regular file"};
  // A file of exactly 4194304 bytes is still read; one byte more is passed over.
  if (static_cast<uint64_t>(st.st_size) > kMaxExchangeFileBytes)
    return RecordBytes{std::nullopt, kTooLargeNotice};
  // The file may grow after fstat: at most one byte past the limit is read,
  // enough to tell that it is too long.
  std::string bytes(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  // With a size of 100 the buffer holds 101 bytes: the first read can fill 100, the second finds
  // one byte of room, returns 0 and ends the loop without any resizing.
  while (got <= kMaxExchangeFileBytes) {
    // Reached only when the file grew. The new size is always above `got`, so read is never asked
    // for zero bytes, whose result of 0 would look like the end of the file.
    if (got == bytes.size()) bytes.resize(std::min(bytes.size() * 2, kMaxExchangeFileBytes + 1));
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      // A signal arrived before any byte was read; `got` is unchanged, so the same read is
      // repeated.
      if (errno == EINTR) continue;
      return Err{path + ": " + system_text(errno)};
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kMaxExchangeFileBytes) return RecordBytes{std::nullopt, kTooLargeNotice};
  // Cuts the zero-filled tail, which the parser would otherwise see as text; a file that shrank
  // after fstat also ends at its real length.
  bytes.resize(got);
  return RecordBytes{std::move(bytes), {}};
}

}  // namespace

std::vector<std::string> exchange_record_files(const std::string& folder, size_t max_files) {
  std::vector<std::string> paths;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return paths;
  while (auto path = next_json_file(listing, folder)) paths.push_back(std::move(*path));
  ::closedir(listing);
  // One folder: the paths order as their names do, byte by byte.
  std::sort(paths.begin(), paths.end());
  // Cut only after sorting, so the files kept don't depend on the directory's own order: from c,
  // a, b with a limit of 2, a and b remain.
  if (paths.size() > max_files) paths.resize(max_files);
  return paths;
}

// "x.json." is refused too, since the text after its last dot is empty.
bool is_exchange_json_name(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "json";
}

// The caller keeps ownership of `listing` and closes it. Only the name is judged: a directory
// called x.json is returned as well and fails later, when it is read.
std::optional<std::string> next_json_file(DIR* listing, const std::string& folder) {
  for (;;) {
    // A listing that fails ends like an exhausted one: readdir cannot step
    // past a broken entry, so asking again would only fail again.
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) return std::nullopt;
    const std::string_view name(entry->d_name);
    if (!is_exchange_json_name(name)) continue;
    // Builds its own string, because the entry's name may be overwritten by the next readdir call.
    return (fs::path(folder) / name).string();
  }
}

template <class Record>
Result<Record, json::JsonError> parse_exchange_record(std::string_view text) {
  json::ReadOptions options;
  // The same limit as for reading the file, so both steps agree on the longest text.
  options.max_bytes = kMaxExchangeFileBytes;
  return json::from_json<Record>(text, options);
}

template <class Record>
RecordChunk<Record> read_exchange_chunk(const std::vector<std::string>& paths, size_t from,
                                        size_t max_bytes, size_t max_records) {
  RecordChunk<Record> chunk;
  size_t bytes = 0;
  chunk.next = from;
  // The limits are tested before a file is opened, so the last one may overshoot: with max_bytes
  // 100 and files of 60 bytes, two are read, 120 bytes in all. Files passed over count towards
  // neither limit.
  while (chunk.next < paths.size() && bytes < max_bytes && chunk.records.size() < max_records) {
    // Advanced before the read, so that a file passed over is not met again; after a failure
    // `next` lies just behind the failed file.
    const std::string& path = paths[chunk.next++];
    auto read = read_record_file(path);
    if (!read) {
      chunk.failure = std::move(read).error();
      return chunk;
    }
    if (!read->bytes) {
      chunk.skipped.push_back(path + ": " + std::string(read->passed_over));
      continue;
    }
    bytes += read->bytes->size();
    auto record = parse_exchange_record<Record>(*read->bytes);
    if (!record) {
      chunk.failure = path + ": " + record.error().to_string();
      return chunk;
    }
    // Pushed together with its path, so that records[i] always comes from files[i].
    chunk.records.push_back(std::move(record).value());
    chunk.files.push_back(path);
  }
  return chunk;
}

template <class Record>
Result<std::vector<Record>, std::string> read_exchange_kind(const std::string& folder,
                                                            ExchangeReadLimits limits,
                                                            std::vector<std::string>* files,
                                                            std::vector<std::string>* skipped) {
  RecordChunk<Record> chunk = read_exchange_chunk<Record>(
      exchange_record_files(folder, limits.max_files), 0, SIZE_MAX, SIZE_MAX);
  // Handed over before the failure test, so the caller learns of the files passed over even when
  // the read fails; `files` is filled only on success.
  if (skipped) skipped->insert(skipped->end(), chunk.skipped.begin(), chunk.skipped.end());
  if (chunk.failure) return Err{std::move(*chunk.failure)};
  if (files) files->insert(files->end(), chunk.files.begin(), chunk.files.end());
  return std::move(chunk.records);
}

// The template bodies are in this source file, so another record type needs its own instantiation
// here or its callers won't link.
template Result<PerformerJson, json::JsonError> parse_exchange_record(std::string_view);
template Result<StudioJson, json::JsonError> parse_exchange_record(std::string_view);
template Result<TagJson, json::JsonError> parse_exchange_record(std::string_view);
template Result<SceneJson, json::JsonError> parse_exchange_record(std::string_view);
#define CORVALE_READ_KIND(Record)                                                         \
  template RecordChunk<Record> read_exchange_chunk(const std::vector<std::string>&, size_t, \
                                                   size_t, size_t);                         \
  template Result<std::vector<Record>, std::string> read_exchange_kind(                   \
      const std::string&, ExchangeReadLimits, std::vector<std::string>*, std::vector<std::string>*)
CORVALE_READ_KIND(PerformerJson);
CORVALE_READ_KIND(StudioJson);
CORVALE_READ_KIND(TagJson);
CORVALE_READ_KIND(SceneJson);
#undef CORVALE_READ_KIND

// Whether the sub-folder may be read: anything but a symbolic link whose
// target lies outside the chosen folder (a link inside it is followed).
bool exchange_sub_folder_inside(const fs::path& root, const fs::path& sub) {
  // lstat looks at the link itself, where stat would describe its target. A sub-folder that can't
  // be examined passes, and is left to the listing.
  struct stat st {};
  if (::lstat(sub.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
  std::error_code ec;
  // Both sides are resolved, so a chosen folder that is itself reached through a link compares
  // correctly.
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return false;
  const fs::path target = fs::canonical(sub, ec);
  if (ec) return true;  // a dangling link lists nothing
  auto t = target.begin();
  // Compares whole components, not characters: for root /a/b the target /a/bc is outside, though
  // its text begins the same.
  for (auto r = real_root.begin(); r != real_root.end(); ++r, ++t) {
    if (r->empty()) continue;
    if (t == target.end() || *t != *r) return false;
  }
  // Something must remain below the root: a link to the chosen folder itself is refused.
  return t != target.end();
}

Result<ExchangeFolder, std::string> read_exchange_folder(const std::string& folder,
                                                          ExchangeReadLimits limits) {
  const fs::path root(folder);
  ExchangeFolder out;
  // The record type is deduced from the vector passed in. A refused link leaves that list empty
  // and counts as success, so the remaining sub-folders are still read.
  auto read = [&]<class Record>(std::string_view name, std::vector<Record>& records,
                                std::vector<std::string>& files) -> Result<void, std::string> {
    const fs::path sub = root / name;
    if (!exchange_sub_folder_inside(root, sub)) {
      out.skipped.push_back(sub.string() + ": " + std::string(kOutsideLinkNotice));
      return {};
    }
    records = TRY(read_exchange_kind<Record>(sub.string(), limits, &files, &out.skipped));
    return {};
  };
  TRY(read(kPerformersFolder, out.performers, out.performer_files));
  TRY(read(kStudiosFolder, out.studios, out.studio_files));
  TRY(read(kTagsFolder, out.tags, out.tag_files));
  TRY(read(kScenesFolder, out.scenes, out.scene_files));
  TRY(read(kImagesFolder, out.images, out.image_files));
  return out;
}

}  // namespace corvale::exchange
