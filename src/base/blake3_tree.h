// BLAKE3 of a long input hashed on several threads: the input is cut into
// aligned pieces of kBlake3Piece bytes, every piece but the last is reduced
// to its chaining value on any thread (blake3_piece_cv), and blake3_join
// combines those values in order with the bytes of the last piece. The
// digest is byte-identical to the one-thread Blake3 (and to b3sum).
//
//   std::vector<Blake3Cv> cvs(n);                    // n = (size - 1) / kBlake3Piece
//   ... on workers: cvs[i] = blake3_piece_cv(piece_i, i);
//   Blake3Digest d = blake3_join(cvs, last_piece);   // 1..kBlake3Piece bytes
//
// Blake3Stream does all of it for bytes read a piece at a time (a file),
// with a bounded number of pieces in memory.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "base/hash.h"

namespace corvale {

// 1 MiB: 1024 chunks of 1024 bytes, a whole subtree of the BLAKE3 tree.
inline constexpr size_t kBlake3Piece = size_t{1} << 20;

using Blake3Cv = std::array<uint8_t, 32>;

// The chaining value of piece `index` (exactly kBlake3Piece bytes) of an
// input that goes on after it.
Blake3Cv blake3_piece_cv(std::span<const uint8_t> piece, uint64_t index);

// The digest of an input made of the pieces whose values are `pieces`, in
// order, followed by `last` (1..kBlake3Piece bytes; with no pieces, any
// length).
Blake3Digest blake3_join(std::span<const Blake3Cv> pieces, std::span<const uint8_t> last);

// A BLAKE3 hasher fed by reads into its own buffers, which hashes whole
// pieces on `threads` threads of its own while the caller reads the next
// ones. At most threads + 2 pieces are held at once: room() waits for a
// piece's buffer to come free.
//
//   Blake3Stream h(8);
//   for (;;) { auto r = h.room(); ssize_t n = read(fd, r.data(), r.size());
//              if (n <= 0) break; h.commit(n); }
//   Blake3Digest d = h.finish();
class Blake3Stream {
 public:
  explicit Blake3Stream(size_t threads);
  Blake3Stream(const Blake3Stream&) = delete;
  Blake3Stream& operator=(const Blake3Stream&) = delete;
  ~Blake3Stream();

  // Where the next bytes go: the rest of the current piece, never empty.
  std::span<uint8_t> room();
  // The first `n` bytes of the last room() were filled.
  void commit(size_t n);
  // The digest of every committed byte; the stream is spent.
  Blake3Digest finish();

 private:
  using Buffer = std::unique_ptr<uint8_t[]>;
  struct Job {
    uint64_t index;
    Buffer piece;
  };
  void work();
  void hand_off(Buffer piece);
  Buffer take_buffer();

  std::mutex mutex_;
  std::condition_variable jobs_ready_;
  std::condition_variable buffer_free_;
  std::deque<Job> jobs_;
  std::vector<Buffer> free_;
  std::vector<Blake3Cv> cvs_;
  size_t buffers_ = 0;
  size_t max_buffers_;
  size_t done_ = 0;
  bool stopping_ = false;

  Buffer current_;   // the piece being filled
  size_t fill_ = 0;  // its bytes so far
  Buffer full_;      // a full piece held until more bytes show it is not the last
  uint64_t pieces_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace corvale
