/*
 * Downloads the files of a pack one after another, resuming from ".partial" files and moving
 * between candidate addresses when one fails. download_pack_files checks the sources, takes the
 * pack and hands over to run_download; for each absent file download_file repeats a cycle of
 * fetch_attempt on the blocking pool and settle_partial, which hashes and renames. Results are
 * sorted into three kinds: Fetched goes on to the hash, NetFailure is retried up to a limit, and
 * PackError ends the run unless it is an integrity failure with a switch left. The length of the
 * ".partial" file on disk is what one attempt passes to the next.
 */
#include "translation/pack/pack_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/ascii.h"
#include "json/writer.h"
#include "runtime/blocking.h"
#include "translation/pack/pack_files.h"
#include "translation/pack/pack_marker.h"
#include "translation/pack/pack_verify_mark.h"

namespace corvale::translation {
namespace {

namespace fs = std::filesystem;

// An attempt that failed on the network side; retried under the failure rules.
struct NetFailure {
  std::string text;
};
// The ".partial" file holds the whole length; it goes to verification.
struct Fetched {};
using FetchStage = std::variant<Fetched, NetFailure, PackError>;

// The length of `path`, 0 when it is missing or unreadable.
uint64_t length_of(const fs::path& path) {
  struct stat st;
  // lstat measures a symbolic link itself, in line with the O_NOFOLLOW of the later open. A result
  // of 0 makes the attempt start from the beginning without a Range header.
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// Deletes `path`; a missing file is no failure.
std::optional<PackError> delete_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return pack_io_error(errno);
  return std::nullopt;
}

std::string dropped_text(std::string_view detail) {
  std::string out = "pack_dropped {";
  json::append_escaped(out, "detail");
  out += ':';
  json::append_escaped(out, detail);
  out += '}';
  return out;
}

// Visible ASCII and tabs only.
bool plain_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

// The writer of one request: checks the final response's head, then puts
// the body through a 1 MiB buffer into the ".partial" file.
class PartialWriter final : public PackResponseSink {
 public:
  PartialWriter(const records::PackFile& file, const fs::path& partial, uint64_t offset,
                bool range_retried, const std::atomic<bool>& cancel,
                const std::function<void(uint64_t)>& progress)
      : file_(file),
        partial_(partial),
        offset_(offset),
        range_retried_(range_retried),
        cancel_(cancel),
        progress_(progress) {
    buffer_.reserve(kDownloadBufferBytes);
  }
  ~PartialWriter() override { close_file(); }

  bool on_head(const PackResponseHead& head) override {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    if (head.status == 206) {
      const std::string* range = head.find("content-range");
      // The reply must begin exactly where the file ends, since O_APPEND puts the bytes there
      // whatever range they came from. For an offset of 500, a reply with "bytes 400-999/1000" is
      // turned down before the file is opened.
      if (!range || !plain_header_text(*range) || content_range_start(*range) != offset_) {
        return stop(NetFailure{std::string(kNetBadReply)});
      }
      flags |= O_APPEND;
    } else if (head.status == 416 && !range_retried_) {
      // No outcome is set: fetch_attempt sees the flag, deletes the file and asks again without a
      // range. A 416 to that second request ends in the failure branch below.
      retry_without_range_ = true;
      return false;
    } else if (head.status >= 200 && head.status <= 299) {
      // Any other 2xx is taken as the whole file even when a range was asked for, so the bytes
      // kept so far are truncated and counting begins at 0.
      offset_ = 0;
      flags |= O_TRUNC;
    } else {
      return stop(NetFailure{http_failure_text(head.status)});
    }
    fd_ = ::open(partial_.c_str(), flags, 0644);
    if (fd_ < 0) return stop(pack_io_error(errno));
    progress_(offset_);
    return true;
  }

  bool on_chunk(std::string_view chunk) override {
    if (cancel_.load()) {
      // Buffered bytes are written before the cancel is reported, so a later run can resume after
      // them.
      if (auto failed = flush_buffer()) return stop(std::move(*failed));
      return stop(PackError{PackCancelled{}});
    }
    // The subtraction cannot wrap, because offset_ starts below file_.bytes and this check keeps
    // it from going beyond. With 1000 bytes listed and 900 received, a chunk of 101 fails and one
    // of 100 is taken.
    if (chunk.size() > file_.bytes - offset_) {
      close_file();  // the buffered bytes are dropped with the file
      if (auto failed = delete_file(partial_)) return stop(std::move(*failed));
      return stop(PackError{PackIntegrity{file_.name}});
    }
    buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
    if (buffer_.size() >= kDownloadBufferBytes) {
      if (auto failed = flush_buffer()) return stop(std::move(*failed));
    }
    offset_ += chunk.size();
    progress_(offset_);
    return true;
  }

  // The end of the body, or of what arrived of it: everything to the disk,
  // then whether the file is whole.
  FetchStage finish(std::optional<std::string> body_error) {
    // A broken body is flushed and synced as well, because the next attempt reads the file's
    // length and resumes there. The body error wins even if all bytes came; that next attempt then
    // finds the full length and makes no request.
    if (auto failed = flush_buffer()) return *failed;
    if (fd_ >= 0 && ::fsync(fd_) != 0) return pack_io_error(errno);
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) return pack_io_error(errno);
    if (!body_error && offset_ >= file_.bytes) return Fetched{};
    if (body_error) return NetFailure{dropped_text(*body_error)};
    return NetFailure{"NET_SHORT_BODY {\"done\":\"" + std::to_string(offset_) + "\",\"total\":\"" +
                      std::to_string(file_.bytes) + "\"}"};
  }

  std::optional<FetchStage> outcome() { return std::move(outcome_); }
  bool retry_without_range() const { return retry_without_range_; }

 private:
  bool stop(FetchStage outcome) {
    outcome_ = std::move(outcome);
    return false;
  }

  std::optional<PackError> flush_buffer() {
    size_t at = 0;
    // write may take only part of the buffer; the loop goes on from there, and the buffer is
    // cleared only when all of it is written.
    while (at < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + at, buffer_.size() - at);
      if (n < 0) {
        if (errno == EINTR) continue;
        return pack_io_error(errno);
      }
      at += static_cast<size_t>(n);
    }
    buffer_.clear();
    return std::nullopt;
  }

  void close_file() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    buffer_.clear();
  }

  const records::PackFile& file_;
  const fs::path& partial_;
  // Bytes of the file received so far, those still in buffer_ included; it can be ahead of the
  // length on disk.
  uint64_t offset_;
  const bool range_retried_;
  const std::atomic<bool>& cancel_;
  const std::function<void(uint64_t)>& progress_;
  std::vector<char> buffer_;
  int fd_ = -1;
  bool retry_without_range_ = false;
  std::optional<FetchStage> outcome_;
};

struct AttemptInput {
  PackClient* client;
  std::string url;
  records::PackFile file;
  fs::path partial;
  std::shared_ptr<PackHandle> pack;
  std::function<void(uint64_t)> progress;
};

// One attempt up to verification: resume offset, requests (a second one
// after a first 416), the body into the ".partial" file.
FetchStage fetch_attempt(const AttemptInput& in) {
  const records::PackFile& file = in.file;
  uint64_t offset = length_of(in.partial);
  if (offset > file.bytes) {
    if (auto failed = delete_file(in.partial)) return *failed;
    offset = 0;
  }
  bool range_retried = false;
  for (;;) {
    if (offset >= file.bytes) return Fetched{};
    // on_chunk looks at the flag only when data arrives, so a cancel set earlier is caught here
    // before a request is made.
    if (in.pack->cancel.load()) return PackError{PackCancelled{}};
    PartialWriter writer(file, in.partial, offset, range_retried, in.pack->cancel, in.progress);
    const std::optional<uint64_t> range = offset > 0 ? std::optional(offset) : std::nullopt;
    PackResponseOutcome response = in.client->get(in.url, range, writer);
    // Both writer checks come before the response: a transfer ended by the writer returns only
    // PackStoppedBySink, and the reason is in the writer.
    if (writer.retry_without_range()) {
      if (auto failed = delete_file(in.partial)) return *failed;
      offset = 0;
      range_retried = true;
      continue;
    }
    if (auto stopped = writer.outcome()) return std::move(*stopped);
    if (auto* failed = std::get_if<PackRequestFailed>(&response)) {
      return NetFailure{std::move(failed->text)};
    }
    if (auto* broken = std::get_if<PackBodyFailed>(&response)) {
      return writer.finish(std::move(broken->text));
    }
    return writer.finish(std::nullopt);
  }
}

// A blocking task's outcome, or PackIo with the text of a task that threw.
template <class T, class F>
asio::awaitable<T> on_blocking_pool(F task) {
  std::optional<T> out;
  try {
    out.emplace(co_await runtime::run_blocking(std::move(task)));
  } catch (const std::exception& e) {
    out.emplace(PackError{PackIo{e.what()}});
  }
  co_return std::move(*out);
}

// Hashes the whole ".partial" file and renames it into place when it
// matches; a mismatch deletes it.
asio::awaitable<PackOutcome> settle_partial(const records::PackFile& file, fs::path partial,
                                            fs::path final_path) {
  auto hash = [partial]() -> Result<std::string, PackError> {
    auto digest = pack_file_sha256(partial);
    if (!digest.ok()) return Err{PackError{PackIo{digest.error().message()}}};
    return std::move(digest).value();
  };
  using Hashed = Result<std::string, PackError>;
  std::optional<Hashed> digest;
  try {
    digest.emplace(co_await runtime::run_blocking(std::move(hash)));
  } catch (const std::exception& e) {
    digest.emplace(Err{PackError{PackIo{e.what()}}});
  }
  if (!digest->ok()) co_return Err{std::move(*digest).error()};
  if (!ascii_iequals(**digest, file.sha256)) {
    // A full-length file left in place would count as Fetched in the next attempt and fail the
    // same hash again without a request.
    if (auto failed = delete_file(partial)) co_return Err{std::move(*failed)};
    co_return Err{PackError{PackIntegrity{file.name}}};
  }
  if (::rename(partial.c_str(), final_path.c_str()) != 0) co_return Err{pack_io_error(errno)};
  co_return PackOutcome{};
}

// Waits out the back-off, looking at the cancel flag every 100 ms.
asio::awaitable<PackOutcome> back_off(PackHandle& pack, uint32_t failures_in_a_row) {
  const Clock::Monotonic deadline = pack.clock->monotonic() + pack_back_off(failures_in_a_row);
  while (pack.clock->monotonic() < deadline) {
    if (pack.cancel.load()) co_return Err{PackError{PackCancelled{}}};
    co_await pack.sleep(kBackOffPoll);
  }
  co_return PackOutcome{};
}

// The state carried from file to file.
struct DownloadRun {
  std::shared_ptr<PackHandle> pack;
  PackClient* client;
  const PackHosts* hosts;
  size_t last_good_index = 0;
};

// Downloads one file through its candidates, under the failure rules.
asio::awaitable<PackOutcome> download_file(DownloadRun& run, const records::PackFile& file,
                                           uint64_t base_bytes) {
  const fs::path final_path = pack_folder(*run.pack) / file.name;
  const fs::path partial = partial_path(final_path);
  const std::vector<std::string> candidates = download_candidates(file, *run.hosts);
  const size_t count = candidates.size();
  // Starts at the candidate that served the last downloaded file; min covers a file with fewer
  // candidates. count has to be at least 1, as count - 1 would otherwise wrap.
  size_t index = std::min(count - 1, run.last_good_index);
  bool mirror = index != 0;
  // Three candidates allow two switches after an integrity failure; the third such failure is
  // final.
  size_t integrity_switches = count - 1;
  uint32_t in_a_row = 0;
  uint32_t in_all = 0;
  std::string last_failure;
  auto next_candidate = [&] {
    index = (index + 1) % count;
    if (index != 0) mirror = true;
  };

  for (;;) {
    const uint64_t start_length = length_of(partial);
    AttemptInput input{run.client, candidates[index], file, partial, run.pack,
                       pack_progress_callback(run.pack, base_bytes)};
    auto task = [input = std::move(input)]() -> FetchStage { return fetch_attempt(input); };
    FetchStage stage = co_await on_blocking_pool<FetchStage>(std::move(task));

    if (std::holds_alternative<Fetched>(stage)) {
      PackOutcome settled = co_await settle_partial(file, partial, final_path);
      if (settled.ok()) {
        run.last_good_index = index;
        co_return settled;
      }
      stage = std::move(settled).error();
    }
    // Integrity failures come from settle_partial or from a body longer than listed. They switch
    // at once, without a wait and without counting as network failures.
    if (auto* error = std::get_if<PackError>(&stage)) {
      if (!std::holds_alternative<PackIntegrity>(*error) || integrity_switches == 0) {
        co_return Err{std::move(*error)};
      }
      --integrity_switches;
      next_candidate();
      continue;
    }

    last_failure = std::move(std::get<NetFailure>(stage).text);
    ++in_all;
    bool wait = true;
    bool give_up = false;
    // An attempt that made the file longer restarts the row at 1 and stays with its candidate
    // after the shortest wait; in_all still grows, so a link that drops again and again comes to
    // an end.
    if (length_of(partial) > start_length) {
      in_a_row = 1;
      give_up = in_all >= kMaxFailuresInAll;
    } else {
      ++in_a_row;
      give_up = in_a_row >= kMaxFailuresInARow || in_all >= kMaxFailuresInAll;
      if (!give_up && count >= 2) {
        next_candidate();
        // With 2 candidates the first two failures in a row switch without waiting; from the third
        // on there is a back-off first. A sole candidate waits after each failure that is not the
        // last.
        wait = in_a_row > count;
      }
    }
    if (give_up) {
      if (mirror) co_return Err{PackError{PackNetworkMirror{std::move(last_failure)}}};
      co_return Err{PackError{PackNetwork{std::move(last_failure)}}};
    }
    if (wait) {
      PackOutcome waited = co_await back_off(*run.pack, in_a_row);
      if (!waited.ok()) co_return waited;
    }
  }
}

// Steps after taking the pack: everything whose outcome finish_pack_work
// publishes.
asio::awaitable<PackOutcome> run_download(std::shared_ptr<PackHandle> pack, PackClient& client,
                                          const PackHosts& hosts) {
  const fs::path folder = pack_folder(*pack);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) co_return Err{PackError{PackIo{ec.message()}}};
  // From here on the pack no longer counts as installed.
  ::unlink((folder / kMarkerFileName).c_str());

  set_pack_phase(*pack, PackPhase::Downloading, pack_bytes_present(*pack), std::nullopt);
  DownloadRun run{pack, &client, &hosts};
  uint64_t done = 0;
  std::vector<std::string> downloaded;
  for (const records::PackFile& file : pack->spec.files) {
    const fs::path final_path = folder / file.name;
    struct stat st;
    if (::stat(final_path.c_str(), &st) == 0) {
      if (static_cast<uint64_t>(st.st_size) == file.bytes) {  // hashed while verifying
        done += file.bytes;
        continue;
      }
      if (auto failed = delete_file(final_path)) co_return Err{std::move(*failed)};
    }
    PackOutcome fetched = co_await download_file(run, file, done);
    if (!fetched.ok()) co_return fetched;
    done += file.bytes;
    // Only names hashed by settle_partial in this run go on the list; files kept from before are
    // left off it so that their hash is still checked.
    downloaded.push_back(file.name);
  }
  co_return co_await verify_and_mark_installed(pack, std::move(downloaded),
                                               std::string(kDownloadSource));
}

// Every candidate of every listed file parses and is a trusted source.
bool sources_trusted(const records::PackSpec& spec, const PackHosts& hosts) {
  for (const records::PackFile& file : spec.files) {
    for (const std::string& candidate : download_candidates(file, hosts)) {
      auto url = parse_pack_url(candidate);
      if (!url || !is_trusted_source(*url, hosts)) return false;
    }
  }
  return true;
}

}  // namespace

std::chrono::milliseconds pack_back_off(uint32_t failures_in_a_row) {
  // 0 and 1 both give no doubling; 3 failures give two, so four times kFirstBackOff, if
  // kMaxBackOffDoublings allows it.
  const uint32_t doublings = std::min<uint32_t>(std::max<uint32_t>(failures_in_a_row, 1) - 1,
                                                kMaxBackOffDoublings);
  return kFirstBackOff * (1u << doublings);
}

asio::awaitable<PackOutcome> download_pack_files(std::shared_ptr<PackHandle> pack,
                                                 PackClientSettings settings) {
  // Copied before settings is moved into the client below; the run keeps a pointer to this copy.
  const PackHosts hosts = settings.hosts;
  // Sources and client are settled before begin_pack_work, so a refusal here leaves the pack's
  // files, marker and phase alone.
  if (!sources_trusted(pack->spec, hosts)) co_return Err{PackError{PackSource{}}};
  auto client = build_pack_client(std::move(settings));
  if (!client.ok()) co_return Err{std::move(client).error()};
  if (auto taken = begin_pack_work(*pack); !taken.ok()) co_return taken;
  std::optional<PackOutcome> outcome;
  // Once the pack is taken end_pack_work has to be reached, so an exception is turned into PackIo
  // and does not leave this function.
  try {
    outcome.emplace(co_await run_download(pack, **client, hosts));
  } catch (const std::exception& e) {
    outcome.emplace(Err{PackError{PackIo{e.what()}}});
  }
  co_return end_pack_work(*pack, std::move(*outcome));
}

}  // namespace corvale::translation
