// Hash functions: BLAKE3 (256-bit), SHA-256 and MD5 in streaming form, BLAKE3,
// SHA-256 and XXH3 (64-bit) in one-shot form. Digests are raw bytes; to_hex
// gives the lower-case hexadecimal text used everywhere a digest is stored or
// shown.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace corvale {

using Blake3Digest = std::array<uint8_t, 32>;
using Sha256Digest = std::array<uint8_t, 32>;
using Md5Digest = std::array<uint8_t, 16>;

std::string to_hex(std::span<const uint8_t> bytes);
template <size_t N>
std::string to_hex(const std::array<uint8_t, N>& d) {
  return to_hex(std::span<const uint8_t>(d));
}

inline std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

class Blake3 {
 public:
  Blake3();
  ~Blake3();
  Blake3(const Blake3&) = delete;
  Blake3& operator=(const Blake3&) = delete;
  void update(std::span<const uint8_t> data);
  void update(std::string_view s) { update(as_bytes(s)); }
  Blake3Digest finish() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
Blake3Digest blake3(std::span<const uint8_t> data);
inline Blake3Digest blake3(std::string_view s) { return blake3(as_bytes(s)); }
// 64 lower-case hex characters of BLAKE3 over the text.
std::string blake3_hex(std::string_view s);

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::span<const uint8_t> data);
  void update(std::string_view s) { update(as_bytes(s)); }
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
Sha256Digest sha256(std::span<const uint8_t> data);
inline Sha256Digest sha256(std::string_view s) { return sha256(as_bytes(s)); }
std::string sha256_hex(std::string_view s);

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void update(std::span<const uint8_t> data);
  void update(std::string_view s) { update(as_bytes(s)); }
  Md5Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// XXH3 with seed 0.
uint64_t xxh3_64(std::span<const uint8_t> data);

}  // namespace corvale
