/*
 * Takes one leased job from a file path to a stored, searchable image vector, as a coroutine that
 * suspends on the model process, the storage write and the sync. The path becomes a checked
 * vector, the vector is scored against shared label vectors, and the outcome travels to the write
 * in one EmbeddingCommit. The length checks must precede the scoring, and the sync must follow the
 * commit. Each failed step ends the call with its text.
 */
#include "semantic_service/embedding/embed_file.h"

#include <bit>
#include <cmath>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "scan/file_stamp.h"
#include "scan/path_blob.h"
#include "semantic_service/embedding/embedding_commit.h"
#include "semantic_service/embedding/scene_selection.h"
#include "semantic_service/index/sync.h"
#include "storage/awaited.h"
#include "storage/writer_thread.h"

namespace corvale::semantic_service {
namespace {

constexpr std::string_view kInvalidImageVector = "invalid embedding dimension/value";
constexpr std::string_view kNegativeClock = "nonnegative clock required";

// The client checks every reply; the values are still read only when they
// have the length this code indexes by and are all finite.
bool finite_of_length(const std::vector<float>& values, size_t length) {
  if (values.size() != length) return false;
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// The vector as little-endian IEEE-754 floats, in order.
std::string vector_bytes(const std::vector<float>& values) {
  std::string out;
  out.reserve(values.size() * 4);
  for (float v : values) {
    // Shifting the bit pattern makes the byte order independent of the host: 1.0f is 0x3f800000
    // and goes out as 00 00 80 3f. A vector of 768 values gives 3072 bytes.
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<char>((bits >> shift) & 0xff));
  }
  return out;
}

asio::awaitable<Result<std::vector<float>, std::string>> request_labels(
    worker::SemanticService& service) {
  auto asked = worker::embed(service, worker::semantic_request::Labels{});
  Result<std::vector<float>, std::string> got = co_await std::move(asked);
  if (!got.ok()) co_return Err{std::move(got).error()};
  // One flat array holds the vectors of all labels, 12 x 768 floats. An error here counts as a
  // failed fill, so a malformed reply is not kept for later jobs.
  if (!finite_of_length(*got, kSceneLabelCount * kVectorDimension))
    co_return Err{std::string(worker::kInvalidLabelVectors)};
  co_return std::move(got).value();
}

}  // namespace

EmbedSteps default_embed_steps() {
  return EmbedSteps{[](worker::SemanticService& service) { return sync(service); }};
}

asio::awaitable<Result<bool, std::string>> embed_file(std::string digest, jobs::JobLease job,
                                                      worker::SemanticService& service,
                                                      int64_t claimed_ms) {
  auto run =
      embed_file(std::move(digest), std::move(job), service, claimed_ms, default_embed_steps());
  co_return co_await std::move(run);
}

asio::awaitable<Result<bool, std::string>> embed_file(std::string digest, jobs::JobLease job,
                                                      worker::SemanticService& service,
                                                      int64_t claimed_ms, EmbedSteps steps) {
  // Taken before the request, so the later comparison spans the whole time the model process works
  // on the file. A stamp taken afterwards would miss an edit made meanwhile.
  auto stamp = scan::stat_file_stamp(job.path);
  if (!stamp.ok()) co_return Err{scan::to_string(stamp.error())};

  std::string blob = scan::encode_path_blob(job.path);
  auto asked = worker::embed(
      service, worker::semantic_request::Image{std::vector<uint8_t>(blob.begin(), blob.end())});
  Result<std::vector<float>, std::string> image = co_await std::move(asked);
  if (!image.ok()) co_return Err{std::move(image).error()};
  if (!finite_of_length(*image, kVectorDimension)) co_return Err{std::string(kInvalidImageVector)};

  if (auto same = scan::ensure_file_unchanged(job.path, *stamp); !same.ok())
    co_return Err{scan::to_string(same.error())};

  auto filling = service.label_vectors.get_or_fill([&service] { return request_labels(service); });
  Result<std::vector<float>, std::string> labels = co_await std::move(filling);
  if (!labels.ok()) co_return Err{std::move(labels).error()};

  const SceneScores scores = scene_scores(*labels, *image);
  SceneSelection selection = scene_selection(scores);

  // The write lambda shares ownership of this object, so the data lives as long as the lambda
  // does, and a repeated attempt reads the same values.
  auto commit = std::make_shared<EmbeddingCommit>();
  commit->job = std::move(job);
  commit->config_digest = std::move(digest);
  commit->config = service.config;
  commit->vector_bytes = vector_bytes(*image);
  commit->labels = std::move(selection.labels);
  commit->photo_route = selection.photo_route;
  commit->claimed_ms = claimed_ms;
  commit->clock = service.clock;
  // Read once, outside the lambda: a repeated write tests the lease against this same time, while
  // the run's completion time is read afresh inside commit_embedding.
  const int64_t now = service.clock->now_ms();
  if (now < 0) co_return Err{std::string(kNegativeClock)};
  commit->commit_ms = now;

  // An overrun rolled the commit back whole: it is made again rather than
  // failing the attempt, which would embed the image over.
  auto write = storage::catalogue_write_again(
      service.storage,
      [commit](sqlite3* db) -> Result<void, storage::StorageError> {
        return commit_embedding(db, *commit);
      },
      storage::kLongWriteBudget);
  Result<void, storage::StorageError> committed = co_await std::move(write);
  if (!committed.ok()) co_return Err{storage::to_string(committed.error())};

  // steps.sync must hold a callable, since calling an empty std::function throws. The steps
  // parameter lives in this coroutine's frame, which keeps the callable alive while its awaitable
  // runs.
  auto syncing = steps.sync(service);
  Result<void, std::string> synced = co_await std::move(syncing);
  if (!synced.ok()) co_return Err{std::move(synced).error()};
  co_return true;
}

}  // namespace corvale::semantic_service
