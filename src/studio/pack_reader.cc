#include "studio/pack_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "studio/project_input.h"
#include "studio/studio_codes.h"

namespace corvale::studio {
namespace {

using storage::StorageError;

constexpr std::string_view kManifestName = "manifest.json";
constexpr std::string_view kTracksFolder = "tracks/";

struct ArchiveCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

StorageError invalid(std::string_view description) {
  return storage::Refusal{kPackInvalid, std::string(description)};
}

std::string zip_open_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

bool is_read_name(std::string_view name) {
  return name == kManifestName || name.starts_with(kTracksFolder);
}

// The entry's whole text: at most one byte past its declared size is
// inflated, and a stream that ends short or runs long is refused like a
// checksum failure.
Result<std::string, StorageError> read_entry(zip_file_t* file, uint64_t declared) {
  std::string text(static_cast<size_t>(declared) + 1, '\0');
  uint64_t got = 0;
  while (got < text.size()) {
    const zip_int64_t n = zip_fread(file, text.data() + got, text.size() - got);
    if (n < 0) return Err{storage::Refusal{kPackEncoding}};
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  if (got != declared) return Err{storage::Refusal{kPackEncoding}};
  text.resize(static_cast<size_t>(got));
  if (!is_well_formed_utf8(text)) return Err{storage::Refusal{kPackEncoding}};
  return text;
}

// Of tracks that name one file the later one stays, in its own place, as
// of entries that share a name.
void keep_last_of_each_file(std::vector<records::TrackPrint>& tracks) {
  std::unordered_map<std::string_view, size_t> last;
  for (size_t i = 0; i < tracks.size(); ++i) last[tracks[i].file] = i;
  if (last.size() == tracks.size()) return;
  std::vector<bool> keep(tracks.size());
  for (size_t i = 0; i < tracks.size(); ++i) keep[i] = last.at(tracks[i].file) == i;
  std::vector<records::TrackPrint> kept;
  kept.reserve(last.size());
  for (size_t i = 0; i < tracks.size(); ++i)
    if (keep[i]) kept.push_back(std::move(tracks[i]));
  tracks = std::move(kept);
}

}  // namespace

StorageError pack_manifest_error(const json::JsonError& error) {
  return storage::Refusal{kPackManifest, error.to_string()};
}

Result<PackContents, StorageError> read_subtitle_pack(const std::string& path) {
  // Non-blocking, so that a FIFO chosen as a pack cannot stall the read;
  // only a regular file is read as one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Err{storage::io_error(path, errno)};
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return Err{storage::io_error(path, e)};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Err{invalid("Not a regular file")};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int open_error = 0;
  std::unique_ptr<zip_t, ArchiveCloser> za(zip_fdopen(fd, ZIP_RDONLY, &open_error));
  if (!za) {
    ::close(fd);
    return Err{invalid(zip_open_error_text(open_error))};
  }

  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0) return Err{invalid(zip_strerror(za.get()))};
  if (static_cast<uint64_t>(count) > kPackMaxEntries)
    return Err{invalid("more than " + std::to_string(kPackMaxEntries) + " entries")};

  // What the entries to read declare, summed from the directory before
  // anything is inflated; each read stops one byte past its declared size.
  // Two entries of one name refuse the pack: which of them a reader takes
  // is the archive's ambiguity, not a choice to make quietly.
  uint64_t to_read = 0;
  std::set<std::string> names;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t entry;
    zip_stat_init(&entry);
    if (zip_stat_index(za.get(), index, 0, &entry) != 0)
      return Err{storage::InvalidConfiguration{zip_strerror(za.get())}};
    if (!(entry.valid & ZIP_STAT_SIZE) || !(entry.valid & ZIP_STAT_NAME) || entry.name == nullptr)
      continue;  // refused below, when the entry is opened
    if (!names.insert(entry.name).second)
      return Err{invalid("two entries are named " + std::string(entry.name))};
    if (entry.size <= kPackEntryMaxBytes && is_read_name(entry.name)) to_read += entry.size;
    if (to_read > kPackMaxReadBytes)
      return Err{invalid("entries to read hold more than " + std::to_string(kPackMaxReadBytes) +
                         " bytes")};
  }

  PackContents contents;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(za.get(), index, 0));
    if (!file) return Err{storage::InvalidConfiguration{zip_strerror(za.get())}};
    zip_stat_t entry;
    zip_stat_init(&entry);
    if (zip_stat_index(za.get(), index, 0, &entry) != 0 || !(entry.valid & ZIP_STAT_SIZE) ||
        !(entry.valid & ZIP_STAT_NAME) || entry.name == nullptr)
      return Err{storage::InvalidConfiguration{zip_strerror(za.get())}};
    const std::string name = entry.name;
    if (!is_read_name(name)) continue;
    if (entry.size > kPackEntryMaxBytes) {
      contents.too_large.insert(name);
      continue;
    }
    contents.entries.insert_or_assign(name, TRY(read_entry(file.get(), entry.size)));
  }

  const auto manifest = contents.entries.find(std::string(kManifestName));
  if (manifest == contents.entries.end()) return Err{storage::Refusal{kPackNoManifest}};
  auto parsed = records::parse_pack_manifest(manifest->second);
  if (!parsed.ok()) return Err{pack_manifest_error(parsed.error())};
  contents.manifest = std::move(parsed).value();
  keep_last_of_each_file(contents.manifest.tracks);
  if (!contents.manifest.format.starts_with(kPackFormatPrefix) ||
      !is_lang_tag(contents.manifest.language))
    return Err{storage::Refusal{kPackFormatCode}};
  return contents;
}

}  // namespace corvale::studio
