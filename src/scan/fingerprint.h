// File fingerprints: the stamp, the sample digest "sample-xxh3-128-v1" and
// the full digest "blake3", the same-content lookup and the per-file
// fingerprint step that turns a walked path into a FingerprintedFile.
//
// Sample digest: XXH3-128 (seed 0, default secret) over the file size as 8
// little-endian bytes followed by the whole file when it is at most 196608
// bytes, else by three 64 KiB blocks at offsets 0, floor((S - 65536) / 2)
// and S - 65536. Stored as 16 bytes: low 64 bits little-endian, then high
// 64 bits little-endian (the byte-reverse of XXH128's canonical form).
// Full digest: BLAKE3 of the whole file, 32 bytes, read in 1 MiB pieces;
// a file of 8 MiB or more has its pieces hashed on threads while it is
// read (two such digests at a time in the process), with the same digest.
//
// Every digest opens the file under its stamp (O_NOFOLLOW, only a regular
// file), compares the path's and the handle's stamps before reading and
// both again afterwards, and fails with FileChanged when they differ.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "scan/file_stamp.h"
#include "scan/media_kind.h"
#include "scan/scan_context.h"
#include "scan/scan_error.h"
#include "storage/storage.h"

namespace corvale::scan {

inline constexpr std::string_view kSampleAlgorithm = "sample-xxh3-128-v1";
inline constexpr std::string_view kFullAlgorithm = "blake3";
inline constexpr uint64_t kSampleBlock = 65536;
inline constexpr uint64_t kSampleWholeLimit = 3 * kSampleBlock;  // 196608
inline constexpr size_t kFullReadSize = 1048576;
inline constexpr size_t kRecentSampleDigests = 1024;

using SampleDigest = std::array<uint8_t, 16>;
using FullDigest = std::array<uint8_t, 32>;

std::string digest_bytes(const SampleDigest& d);
std::string digest_bytes(const FullDigest& d);

// What a digest checks after every read: the cancel flag (Cancelled) and
// the options' callback (its error aborts the digest).
struct ReadChecks {
  CancelFlag cancel;
  std::shared_ptr<const ReadCallback> callback;
};
inline ReadChecks read_checks(const ScanContext& ctx) {
  return ReadChecks{ctx.cancel, ctx.options.cancel_callback};
}

// An open file and the stamp it was opened under; closed with the object.
class StampedFile {
 public:
  StampedFile(int fd, FileStamp stamp) : fd_(fd), stamp_(std::move(stamp)) {}
  StampedFile(StampedFile&& o) noexcept : fd_(o.fd_), stamp_(std::move(o.stamp_)) { o.fd_ = -1; }
  StampedFile& operator=(StampedFile&&) = delete;
  ~StampedFile();
  int fd() const { return fd_; }
  const FileStamp& stamp() const { return stamp_; }

 private:
  int fd_;
  FileStamp stamp_;
};

Result<StampedFile, ScanError> open_stamped_file(std::string_view path);

struct SampleResult {
  SampleDigest digest;
  FileStamp stamp;
};
Result<SampleResult, ScanError> sample_digest(std::string_view path, const ReadChecks& checks);

struct FullResult {
  FullDigest digest;
  FileStamp stamp;
};
Result<FullResult, ScanError> full_file_digest(std::string_view path, const ReadChecks& checks);

// The deepest root holding `path` (a later root wins a tie); InvalidRoot.
Result<ScanRoot, ScanError> owning_root(const std::vector<ScanRoot>& roots, std::string_view path);

struct SameContentFile {
  int64_t file_id = 0;
  int64_t revision = 0;
  std::string path;  // root path joined with the relative path
  FileStamp stamp;
  std::optional<FullDigest> full_digest;
};

// Another present file whose current revision carries `sample` (never the
// row of `root_id` + `path_key` itself); none when there is none.
Result<std::optional<SameContentFile>, ScanError> find_same_content_file(
    const storage::Storage& storage, int64_t root_id, std::string_view path_key,
    const SampleDigest& sample);

struct FingerprintedFile {
  std::string path;
  std::string root_path;
  int64_t root_id = 0;
  int64_t scan_epoch = 0;
  std::string path_key;  // blob of the path relative to the owning root
  FileStamp stamp;
  std::optional<FullDigest> full_digest;
  std::optional<SameContentFile> same_content;
  SampleDigest sample_digest{};
  bool needs_refingerprint = false;
  MediaKind media_kind = MediaKind::Audio;
  uint8_t change_attempts = 0;
  // Writes of this record alone that ran past their budget (the batch
  // commit sends it again until kWriteAgainTries of them).
  uint8_t write_overruns = 0;
};

// The walk's commit request: sends CommitRequest and waits for the reply;
// WorkerStopped when the ingest loop is gone.
using CommitRequest = std::function<Result<void, ScanError>()>;

// The fingerprint step. `commit_request` and `recent` come from the walk
// (the batch commit passes neither): when the lookup finds nothing but the
// sample digest was sent recently, the pending batch is committed first and
// the lookup runs again.
Result<FingerprintedFile, ScanError> fingerprint_file(const ScanContext& ctx, std::string_view path,
                                                      MediaKind kind, uint8_t change_attempts,
                                                      const CommitRequest* commit_request,
                                                      const std::deque<SampleDigest>* recent);

// One file for fingerprint_files: its path and the kind the walk gave it.
struct FileToFingerprint {
  std::string path;
  MediaKind kind = MediaKind::Audio;
};

// The first fingerprints of several files, in their order: for each, what
// fingerprint_file with no change attempt and no commit request gives. The
// sample digests are read first and the same-content lookups of all of
// them run on one read lease, so that a reader thread asks the read pool
// for a connection once for the files, not once a file.
std::vector<Result<FingerprintedFile, ScanError>> fingerprint_files(
    const ScanContext& ctx, const std::vector<FileToFingerprint>& files);

}  // namespace corvale::scan
