#include "base/blake3_tree.h"

#include <blake3.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

// The portable entry points of the BLAKE3 C sources (blake3_dispatch.c),
// declared in their internal header: one compression, and many inputs of
// the same block count compressed side by side with the machine's widest
// instructions.
extern "C" {
void blake3_compress_in_place(uint32_t cv[8], const uint8_t block[BLAKE3_BLOCK_LEN],
                              uint8_t block_len, uint64_t counter, uint8_t flags);
void blake3_hash_many(const uint8_t* const* inputs, size_t num_inputs, size_t blocks,
                      const uint32_t key[8], uint64_t counter, bool increment_counter,
                      uint8_t flags, uint8_t flags_start, uint8_t flags_end, uint8_t* out);
}

namespace corvale {

namespace {

constexpr uint8_t kChunkStart = 1;
constexpr uint8_t kChunkEnd = 2;
constexpr uint8_t kParent = 4;
constexpr uint32_t kIv[8] = {0x6A09E667UL, 0xBB67AE85UL, 0x3C6EF372UL, 0xA54FF53AUL,
                             0x510E527FUL, 0x9B05688CUL, 0x1F83D9ABUL, 0x5BE0CD19UL};
constexpr size_t kChunksPerPiece = kBlake3Piece / BLAKE3_CHUNK_LEN;
static_assert((kChunksPerPiece & (kChunksPerPiece - 1)) == 0, "a piece is a whole subtree");

// The chaining value of a parent node over two child values (64 bytes).
void parent_cv(const uint8_t block[64], uint8_t out[32]) {
  uint32_t cv[8];
  std::memcpy(cv, kIv, sizeof cv);
  blake3_compress_in_place(cv, block, BLAKE3_BLOCK_LEN, 0, kParent);
  for (int w = 0; w < 8; ++w)
    for (int b = 0; b < 4; ++b) out[4 * w + b] = static_cast<uint8_t>(cv[w] >> (8 * b));
}

}  // namespace

Blake3Cv blake3_piece_cv(std::span<const uint8_t> piece, uint64_t index) {
  // On the stack (40 KiB), so that hashing threads allocate nothing.
  uint8_t cvs[kChunksPerPiece * BLAKE3_OUT_LEN];
  const uint8_t* inputs[kChunksPerPiece];
  for (size_t c = 0; c < kChunksPerPiece; ++c) inputs[c] = piece.data() + c * BLAKE3_CHUNK_LEN;
  blake3_hash_many(inputs, kChunksPerPiece, BLAKE3_CHUNK_LEN / BLAKE3_BLOCK_LEN, kIv,
                   index * kChunksPerPiece, true, 0, kChunkStart, kChunkEnd, cvs);
  // Pairs of values become parents, level by level, down to the piece's
  // one; each level is written over the front of the one below it.
  for (size_t n = kChunksPerPiece; n > 1; n /= 2) {
    for (size_t p = 0; p < n / 2; ++p) inputs[p] = cvs + p * 2 * BLAKE3_OUT_LEN;
    uint8_t parents[(kChunksPerPiece / 2) * BLAKE3_OUT_LEN];
    blake3_hash_many(inputs, n / 2, 1, kIv, 0, false, kParent, 0, 0, parents);
    std::memcpy(cvs, parents, (n / 2) * BLAKE3_OUT_LEN);
  }
  Blake3Cv out;
  std::memcpy(out.data(), cvs, out.size());
  return out;
}

Blake3Digest blake3_join(std::span<const Blake3Cv> pieces, std::span<const uint8_t> last) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  // The hasher's own stack of subtree values after the pieces: one value a
  // set bit of the piece count, merged as the hasher merges them.
  auto merge_to = [&h](uint64_t chunks) {
    const auto keep = static_cast<size_t>(__builtin_popcountll(chunks));
    while (h.cv_stack_len > keep) {
      uint8_t* node = &h.cv_stack[(h.cv_stack_len - 2) * BLAKE3_OUT_LEN];
      parent_cv(node, node);
      h.cv_stack_len -= 1;
    }
  };
  for (uint64_t i = 0; i < pieces.size(); ++i) {
    merge_to(i * kChunksPerPiece);
    std::memcpy(&h.cv_stack[h.cv_stack_len * BLAKE3_OUT_LEN], pieces[i].data(), BLAKE3_OUT_LEN);
    h.cv_stack_len += 1;
  }
  const uint64_t chunks = static_cast<uint64_t>(pieces.size()) * kChunksPerPiece;
  merge_to(chunks);
  h.chunk.chunk_counter = chunks;
  blake3_hasher_update(&h, last.data(), last.size());
  Blake3Digest d;
  blake3_hasher_finalize(&h, d.data(), d.size());
  return d;
}

Blake3Stream::Blake3Stream(size_t threads) : max_buffers_(std::max<size_t>(threads, 1) + 2) {
  for (size_t t = 0; t < std::max<size_t>(threads, 1); ++t)
    threads_.emplace_back([this] { work(); });
}

Blake3Stream::~Blake3Stream() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  jobs_ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void Blake3Stream::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      jobs_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    const Blake3Cv cv =
        blake3_piece_cv(std::span<const uint8_t>(job.piece.get(), kBlake3Piece), job.index);
    {
      std::lock_guard lock(mutex_);
      cvs_[job.index] = cv;
      ++done_;
      free_.push_back(std::move(job.piece));
    }
    buffer_free_.notify_all();
  }
}

Blake3Stream::Buffer Blake3Stream::take_buffer() {
  std::unique_lock lock(mutex_);
  if (free_.empty() && buffers_ < max_buffers_) {
    ++buffers_;
    lock.unlock();
    return Buffer(new uint8_t[kBlake3Piece]);
  }
  buffer_free_.wait(lock, [this] { return !free_.empty(); });
  Buffer b = std::move(free_.back());
  free_.pop_back();
  return b;
}

void Blake3Stream::hand_off(Buffer piece) {
  {
    std::lock_guard lock(mutex_);
    cvs_.resize(pieces_ + 1);
    jobs_.push_back(Job{pieces_, std::move(piece)});
  }
  ++pieces_;
  jobs_ready_.notify_one();
}

std::span<uint8_t> Blake3Stream::room() {
  if (current_ && fill_ == kBlake3Piece) {
    full_ = std::move(current_);
    fill_ = 0;
  }
  if (!current_) current_ = take_buffer();
  return {current_.get() + fill_, kBlake3Piece - fill_};
}

void Blake3Stream::commit(size_t n) {
  if (n == 0) return;
  if (full_) hand_off(std::move(full_));  // bytes follow it: not the last piece
  fill_ += n;
}

Blake3Digest Blake3Stream::finish() {
  std::span<const uint8_t> last;
  if (fill_ > 0) {
    last = {current_.get(), fill_};
  } else if (full_) {
    last = {full_.get(), kBlake3Piece};
  }
  std::unique_lock lock(mutex_);
  buffer_free_.wait(lock, [this] { return done_ == pieces_; });
  return blake3_join(cvs_, last);
}

}  // namespace corvale
