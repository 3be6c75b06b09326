#include "scan/fingerprint.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <thread>

#include "base/blake3_tree.h"
#include "base/hash.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "storage/statement.h"

namespace corvale::scan {

using storage::Statement;

namespace {

Result<void, ScanError> after_read(const ReadChecks& checks, std::string_view path, bool full,
                                   uint64_t n) {
  if (is_cancelled(checks.cancel)) return err(ScanError{Cancelled{}});
  if (checks.callback && *checks.callback) return (*checks.callback)(std::string(path), full, n);
  return {};
}

// Reads exactly n bytes at `offset`; a short file is an Io error.
Result<void, ScanError> read_exact_at(int fd, std::string_view path, uint8_t* buf, size_t n,
                                      uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return err(io_failure(path, errno));
    }
    if (r == 0) return err(io_failure_text(path, "failed to fill whole buffer"));
    done += static_cast<size_t>(r);
  }
  return {};
}

// Steps 6 and 7 of a digest: the path and the handle still show the stamp.
Result<void, ScanError> recheck(const StampedFile& file, std::string_view path) {
  TRY(ensure_file_unchanged(path, file.stamp()));
  struct stat st;
  if (fstat(file.fd(), &st) != 0) return err(io_failure(path, errno));
  const FileStamp handle = TRY(file_stamp_from_metadata(path, st));
  if (!(handle == file.stamp())) return err(ScanError{FileChanged{std::string(path)}});
  return {};
}

template <size_t N>
std::string to_bytes(const std::array<uint8_t, N>& d) {
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

constexpr std::string_view kSameContentSql =
    "SELECT "
    "f.id,f.revision,r.native_path,f.relative_path,f.byte_size,f.mtime_ns,f.filesystem_id,pf."
    "digest\n"
    "         FROM fingerprint p JOIN file_entry f ON f.id=p.file_id AND "
    "f.revision=p.file_revision\n"
    "         JOIN library_root r ON r.id=f.root_id\n"
    "         LEFT JOIN fingerprint pf ON pf.file_id=f.id AND pf.file_revision=f.revision AND "
    "pf.algorithm=?4\n"
    "         WHERE p.algorithm=?1 AND p.digest=?2 AND f.state='present'\n"
    "         AND NOT(f.root_id=?3 AND f.path_key=?5) LIMIT 1";

}  // namespace

std::string digest_bytes(const SampleDigest& d) { return to_bytes(d); }
std::string digest_bytes(const FullDigest& d) { return to_bytes(d); }

StampedFile::~StampedFile() {
  if (fd_ >= 0) close(fd_);
}

Result<StampedFile, ScanError> open_stamped_file(std::string_view path) {
  const FileStamp stamp = TRY(stat_file_stamp(path));
  const std::string p(path);
  // O_NOFOLLOW: a link put in the file's place since the stamp is refused;
  // O_NONBLOCK: a FIFO put there cannot block the open.
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return err(io_failure(path, errno));
  StampedFile file(fd, stamp);
  struct stat st;
  if (fstat(fd, &st) != 0) return err(io_failure(path, errno));
  const FileStamp handle = TRY(file_stamp_from_metadata(path, st));
  if (!(handle == stamp)) return err(ScanError{FileChanged{p}});
  return file;
}

namespace {

// The bytes one sample digest hashes: the size, then the sampled blocks.
// One buffer per thread, reused for every file (a reader thread digests
// thousands of files), so no file pays for an allocation or for clearing
// 192 KiB.
constexpr size_t kSampleInput = 8 + kSampleWholeLimit;
uint8_t* sample_buffer() {
  thread_local const std::unique_ptr<uint8_t[]> buffer =
      std::make_unique_for_overwrite<uint8_t[]>(kSampleInput);
  return buffer.get();
}

}  // namespace

Result<SampleResult, ScanError> sample_digest(std::string_view path, const ReadChecks& checks) {
  StampedFile file = TRY(open_stamped_file(path));
  const auto size = static_cast<uint64_t>(file.stamp().byte_size);
  uint8_t* const input = sample_buffer();
  for (int k = 0; k < 8; ++k) input[k] = static_cast<uint8_t>(size >> (8 * k));
  size_t filled = 8;
  auto feed = [&](uint64_t offset, size_t n) -> Result<void, ScanError> {
    TRY(read_exact_at(file.fd(), path, input + filled, n, offset));
    filled += n;
    return after_read(checks, path, false, n);
  };
  if (size <= kSampleWholeLimit) {
    for (uint64_t offset = 0; offset < size; offset += kSampleBlock)
      TRY(feed(offset, static_cast<size_t>(std::min(kSampleBlock, size - offset))));
  } else {
    TRY(feed(0, kSampleBlock));
    TRY(feed((size - kSampleBlock) / 2, kSampleBlock));
    TRY(feed(size - kSampleBlock, kSampleBlock));
  }
  // One call over the whole input gives the streaming digest of the same bytes.
  const XXH128_hash_t h = XXH3_128bits(input, filled);
  SampleResult out;
  for (int k = 0; k < 8; ++k) {
    out.digest[k] = static_cast<uint8_t>(h.low64 >> (8 * k));
    out.digest[8 + k] = static_cast<uint8_t>(h.high64 >> (8 * k));
  }
  TRY(recheck(file, path));
  out.stamp = file.stamp();
  return out;
}

namespace {

// Full digests of files this large hash their pieces on threads of their
// own while the file is read; at most kThreadedDigests such digests run at
// once in the process (the others hash on their caller's thread), so the
// memory they hold stays bounded.
constexpr int64_t kThreadedDigestMin = 8 * static_cast<int64_t>(kBlake3Piece);
constexpr int kThreadedDigests = 2;
std::atomic<int> threaded_digests{0};

size_t digest_threads() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8); }

// Reads the whole file into `hasher` (Blake3 or Blake3Stream), with the
// checks after every read.
template <class Feed>
Result<void, ScanError> read_whole(const StampedFile& file, std::string_view path,
                                   const ReadChecks& checks, Feed feed) {
  for (;;) {
    const std::span<uint8_t> room = feed.room();
    const ssize_t n = read(file.fd(), room.data(), room.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(io_failure(path, errno));
    }
    if (n == 0) return {};
    feed.commit(static_cast<size_t>(n));
    TRY(after_read(checks, path, true, static_cast<uint64_t>(n)));
  }
}

// A one-thread hasher behind the same room/commit face, reading in
// kFullReadSize pieces.
struct OneThreadFeed {
  Blake3& hasher;
  uint8_t* buffer;
  std::span<uint8_t> room() { return {buffer, kFullReadSize}; }
  void commit(size_t n) { hasher.update(std::span<const uint8_t>(buffer, n)); }
};
struct StreamFeed {
  Blake3Stream& stream;
  std::span<uint8_t> room() { return stream.room(); }
  void commit(size_t n) { stream.commit(n); }
};

}  // namespace

Result<FullResult, ScanError> full_file_digest(std::string_view path, const ReadChecks& checks) {
  StampedFile file = TRY(open_stamped_file(path));
  FullResult out;
  bool threaded = false;
  if (file.stamp().byte_size >= kThreadedDigestMin) {
    int running = threaded_digests.load();
    while (running < kThreadedDigests &&
           !threaded_digests.compare_exchange_weak(running, running + 1)) {
    }
    threaded = running < kThreadedDigests;
  }
  if (threaded) {
    struct Release {
      ~Release() { threaded_digests.fetch_sub(1); }
    } release;
    Blake3Stream stream(digest_threads());
    TRY(read_whole(file, path, checks, StreamFeed{stream}));
    out.digest = stream.finish();
  } else {
    // Not cleared: every byte hashed was read into it first.
    const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kFullReadSize);
    Blake3 hasher;
    TRY(read_whole(file, path, checks, OneThreadFeed{hasher, buffer.get()}));
    out.digest = hasher.finish();
  }
  TRY(recheck(file, path));
  out.stamp = file.stamp();
  return out;
}

Result<ScanRoot, ScanError> owning_root(const std::vector<ScanRoot>& roots, std::string_view path) {
  const ScanRoot* best = nullptr;
  size_t best_depth = 0;
  for (const ScanRoot& root : roots) {
    if (!path_starts_with(path, root.path)) continue;
    const size_t depth = path_components(root.path).size();
    if (!best || depth >= best_depth) {
      best = &root;
      best_depth = depth;
    }
  }
  if (!best) return err(ScanError{InvalidRoot{std::string(path)}});
  return *best;
}

namespace {

// The same-content lookup on a read connection the caller holds.
Result<std::optional<SameContentFile>, ScanError> same_content_on(sqlite3* db, int64_t root_id,
                                                                  std::string_view path_key,
                                                                  const SampleDigest& sample) {
  auto cached = Statement::cached(db, kSameContentSql);
  if (!cached.ok()) return err(ScanError{std::move(cached).error()});
  Statement& stmt = **cached;
  stmt.bind(1, kSampleAlgorithm)
      .bind_blob(2, digest_bytes(sample))
      .bind(3, root_id)
      .bind(4, kFullAlgorithm)
      .bind_blob(5, path_key);
  auto row = stmt.step();
  if (!row.ok()) return err(ScanError{std::move(row).error()});
  if (!*row) return std::optional<SameContentFile>{};
  SameContentFile other;
  other.file_id = stmt.column_int64(0);
  other.revision = stmt.column_int64(1);
  const std::string root = TRY(decode_path_blob(stmt.column_bytes(2)));
  const std::string rel = TRY(decode_path_blob(stmt.column_bytes(3)));
  other.path = path_join(root, rel);
  other.stamp.byte_size = stmt.column_int64(4);
  other.stamp.mtime_ns = stmt.column_int64(5);
  other.stamp.filesystem_id = stmt.column_opt_bytes(6);
  if (auto d = stmt.column_opt_bytes(7); d && d->size() == 32) {
    FullDigest full;
    std::memcpy(full.data(), d->data(), 32);
    other.full_digest = full;
  }
  return std::optional<SameContentFile>{std::move(other)};
}

// The first part of the fingerprint step: the owning root, the path key and
// the sample digest.
struct Sampled {
  ScanRoot root;
  std::string path_key;
  SampleResult sample;
};

Result<Sampled, ScanError> sample_step(const ScanContext& ctx, std::string_view path) {
  if (is_cancelled(ctx.cancel)) return err(ScanError{Cancelled{}});
  Sampled out;
  out.root = TRY(owning_root(ctx.registration.roots, path));
  const auto relative = path_strip_prefix(path, out.root.path);
  if (!relative) return err(ScanError{InvalidRoot{std::string(path)}});
  out.path_key = encode_path_blob(*relative);
  out.sample = TRY(sample_digest(path, read_checks(ctx)));
  return out;
}

// The last part, after the lookup: the full digests when another file has
// the same sample, the stamp check and the record.
Result<FingerprintedFile, ScanError> finish_step(const ScanContext& ctx, std::string_view path,
                                                 MediaKind kind, uint8_t change_attempts,
                                                 Sampled sampled,
                                                 std::optional<SameContentFile> other) {
  std::optional<FullDigest> full;
  if (other) {
    const ReadChecks checks = read_checks(ctx);
    const FullResult mine = TRY(full_file_digest(path, checks));
    if (!(mine.stamp == sampled.sample.stamp))
      return err(ScanError{FileChanged{std::string(path)}});
    full = mine.digest;
    if (!other->full_digest && ensure_file_unchanged(other->path, other->stamp).ok()) {
      auto theirs = full_file_digest(other->path, checks);
      if (!theirs.ok()) {
        if (theirs.error().is<Cancelled>()) return err(std::move(theirs).error());
      } else if (theirs->stamp == other->stamp) {
        other->full_digest = theirs->digest;
      }
    }
  }
  TRY(ensure_file_unchanged(path, sampled.sample.stamp));

  FingerprintedFile out;
  out.path = std::string(path);
  out.root_path = sampled.root.path;
  out.root_id = sampled.root.id;
  out.scan_epoch = sampled.root.epoch;
  out.path_key = std::move(sampled.path_key);
  out.stamp = sampled.sample.stamp;
  out.full_digest = full;
  out.same_content = std::move(other);
  out.sample_digest = sampled.sample.digest;
  out.media_kind = kind;
  out.change_attempts = change_attempts;
  return out;
}

}  // namespace

Result<std::optional<SameContentFile>, ScanError> find_same_content_file(
    const storage::Storage& storage, int64_t root_id, std::string_view path_key,
    const SampleDigest& sample) {
  auto lease = storage::lease_read_connection(storage.read_pool(), "src\\scan\\ingest");
  if (!lease.ok()) return err(ScanError{std::move(lease).error()});
  return same_content_on(lease->connection(), root_id, path_key, sample);
}

Result<FingerprintedFile, ScanError> fingerprint_file(const ScanContext& ctx, std::string_view path,
                                                      MediaKind kind, uint8_t change_attempts,
                                                      const CommitRequest* commit_request,
                                                      const std::deque<SampleDigest>* recent) {
  Sampled sampled = TRY(sample_step(ctx, path));
  auto other = TRY(find_same_content_file(ctx.storage, sampled.root.id, sampled.path_key,
                                          sampled.sample.digest));
  if (commit_request && *commit_request && !other && recent &&
      std::find(recent->begin(), recent->end(), sampled.sample.digest) != recent->end()) {
    TRY((*commit_request)());
    if (is_cancelled(ctx.cancel)) return err(ScanError{Cancelled{}});
    other = TRY(find_same_content_file(ctx.storage, sampled.root.id, sampled.path_key,
                                       sampled.sample.digest));
  }
  return finish_step(ctx, path, kind, change_attempts, std::move(sampled), std::move(other));
}

std::vector<Result<FingerprintedFile, ScanError>> fingerprint_files(
    const ScanContext& ctx, const std::vector<FileToFingerprint>& files) {
  std::vector<std::optional<Result<FingerprintedFile, ScanError>>> failed(files.size());
  std::vector<std::optional<Sampled>> sampled(files.size());
  std::vector<std::optional<SameContentFile>> others(files.size());
  bool any = false;
  for (size_t i = 0; i < files.size(); ++i) {
    auto s = sample_step(ctx, files[i].path);
    if (s.ok()) {
      sampled[i] = std::move(s).value();
      any = true;
    } else {
      failed[i].emplace(err(std::move(s).error()));
    }
  }
  if (any) {
    auto lease = storage::lease_read_connection(ctx.storage.read_pool(), "src\\scan\\ingest");
    for (size_t i = 0; i < files.size(); ++i) {
      if (!sampled[i]) continue;
      auto other = lease.ok() ? same_content_on(lease->connection(), sampled[i]->root.id,
                                                sampled[i]->path_key, sampled[i]->sample.digest)
                              : err(ScanError{lease.error()});
      if (other.ok()) {
        others[i] = std::move(other).value();
      } else {
        failed[i].emplace(err(std::move(other).error()));
        sampled[i].reset();
      }
    }
  }
  std::vector<Result<FingerprintedFile, ScanError>> out;
  out.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (failed[i]) {
      out.push_back(std::move(*failed[i]));
    } else {
      out.push_back(finish_step(ctx, files[i].path, files[i].kind, 0, std::move(*sampled[i]),
                                std::move(others[i])));
    }
  }
  return out;
}

}  // namespace corvale::scan
