#include "commands/playback/media_responder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/playback/byte_range.h"
#include "base/ascii.h"

namespace corvale::commands::playback {

namespace {

void add_common_headers(HeaderList& headers) {
  headers.emplace_back("Access-Control-Allow-Origin", "*");
  headers.emplace_back("Access-Control-Expose-Headers",
                       "Content-Length, Content-Range, Accept-Ranges");
  headers.emplace_back("Cache-Control", "no-store");
  headers.emplace_back("X-Content-Type-Options", "nosniff");
}

MediaResponse failure(int status, std::string_view text) {
  MediaResponse response;
  response.status = status;
  response.body.assign(text);
  add_common_headers(response.headers);
  return response;
}

// The first Range header's value.
std::optional<std::string_view> range_header(const HeaderList& headers) {
  for (const auto& [name, value] : headers)
    if (ascii_iequals(name, "Range")) return std::string_view(value);
  return std::nullopt;
}

// Visible ASCII, space and tab only.
bool is_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7E);
  });
}

// The token of a request target: the path (before any query or fragment)
// after its leading "/", undecoded; empty when the path does not begin
// with "/".
std::string_view token_of(std::string_view target) {
  const size_t cut = target.find_first_of("?#");
  std::string_view path = target.substr(0, cut);
  if (path.empty()) path = "/";
  if (path.front() != '/') return {};
  return path.substr(1);
}

struct LiveEntry {
  std::filesystem::path path;
  std::string mime;
  std::string kind;
  scan::FileStamp stamp;
};

}  // namespace

MediaResponse serve_media_request(AssetRegistry& registry, const MediaRequest& request) {
  // 1. Method, compared exactly.
  const bool head = request.method == "HEAD";
  if (!head && request.method != "GET") return failure(405, "method");

  // 2-6. Token, lock, lookup, expiry, a fresh hour; the lock is held only here.
  const std::string token(token_of(request.uri));
  LiveEntry entry;
  {
    auto guard = registry.entries.lock();
    if (guard.poisoned()) return failure(500, "lock");
    auto it = guard->find(token);
    if (it == guard->end()) return failure(404, "asset unavailable");
    const Clock::Monotonic now = registry.clock->monotonic();
    if (it->second.expiry <= now) {
      guard->erase(it);
      return failure(410, "expired");
    }
    it->second.expiry = registry.clock->monotonic() + kAssetLifetime;
    entry = LiveEntry{it->second.path, it->second.mime, it->second.kind, it->second.stamp};
  }

  // 7. Open without following a final link and without blocking on a FIFO
  // put in the file's place; a link counts as a changed file, like any
  // other thing that is not the registered regular file.
  int raw = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (raw < 0) return errno == ELOOP ? failure(409, "changed") : failure(404, "file offline");
  auto file = std::make_shared<UniqueFd>(raw);

  // 8-9. Metadata and stamp.
  struct stat st {};
  if (::fstat(file->get(), &st) != 0) return failure(404, "metadata");
  auto stamp = scan::file_stamp_from_metadata(entry.path.native(), st);
  if (!stamp.ok()) return failure(409, "changed");
  if (!(*stamp == entry.stamp)) return failure(409, "file revision changed");
  const uint64_t length = static_cast<uint64_t>(stamp->byte_size);

  // 10. Images above the viewer's budget are refused in any form, a range
  // of them included; HEAD still tells their length.
  if (!head && entry.kind == "image" && length > kImageBudget)
    return failure(413, "image exceeds viewer budget");

  // 11. The Range value: ignored for HEAD, when it is not header text, and
  // when it is not a byte-range value at all.
  std::optional<RangeRequest> range;
  if (!head) {
    auto value = range_header(request.headers);
    if (value && is_header_text(*value)) range = parse_byte_range(*value, length);
    if (range && range->kind == RangeRequest::Kind::invalid) range.reset();
  }

  // 12-13. Status, type and the span served.
  MediaResponse response;
  response.status = 200;
  response.headers.emplace_back("Content-Type", entry.mime);
  response.headers.emplace_back("Accept-Ranges", "bytes");
  uint64_t start = 0;
  uint64_t count = length;
  if (range) {
    if (range->kind != RangeRequest::Kind::range) {
      response.status = 416;
      response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(length));
      add_common_headers(response.headers);
      return response;
    }
    const ByteRange span = range->range;
    response.status = 206;
    start = span.start;
    count = span.end - span.start + 1;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(span.start) + "-" +
                                                       std::to_string(span.end) + "/" +
                                                       std::to_string(length));
  }

  // 14. Content-Length: the whole file for HEAD, else the span.
  response.headers.emplace_back("Content-Length", std::to_string(count));

  // 15. The body: the lead bytes now, the rest streamed from the open file.
  if (!head && count > 0) {
    const uint64_t lead = std::min(count, kLeadBytes);
    response.body.resize(lead);
    uint64_t got = 0;
    while (got < lead) {
      ssize_t n = ::pread(file->get(), response.body.data() + got, lead - got,
                          static_cast<off_t>(start + got));
      if (n < 0) {
        if (errno == EINTR) continue;
        return failure(500, "seek");
      }
      if (n == 0) return failure(409, "file changed");
      got += static_cast<uint64_t>(n);
    }
    if (count > lead) response.file = FileSlice{file, start + lead, count - lead};
  }

  // 16. The common headers.
  add_common_headers(response.headers);
  return response;
}

}  // namespace corvale::commands::playback
