#include "base/hash.h"

#include <blake3.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <stdexcept>

namespace corvale {

std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.resize(bytes.size() * 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

struct Blake3::State {
  blake3_hasher h;
};
Blake3::Blake3() : state_(std::make_unique<State>()) { blake3_hasher_init(&state_->h); }
Blake3::~Blake3() = default;
void Blake3::update(std::span<const uint8_t> data) {
  blake3_hasher_update(&state_->h, data.data(), data.size());
}
Blake3Digest Blake3::finish() const {
  Blake3Digest d;
  blake3_hasher_finalize(&state_->h, d.data(), d.size());
  return d;
}
Blake3Digest blake3(std::span<const uint8_t> data) {
  Blake3 h;
  h.update(data);
  return h.finish();
}
std::string blake3_hex(std::string_view s) { return to_hex(blake3(s)); }

namespace {
// OpenSSL sets itself up on its first use, in whichever thread that is, and
// the error state that set-up makes belongs to that thread; when the
// thread ends first (a catalogue writer whose first job hashes), OpenSSL
// never frees it. Set up as the process starts, the state is the main
// thread's, which OpenSSL's exit handler frees.
[[maybe_unused]] const bool kCryptoSetUp = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;

// EVP contexts only fail on allocation failure; that is treated like any
// other allocation failure.
EVP_MD_CTX* new_digest(const EVP_MD* md) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1) throw std::bad_alloc();
  return ctx;
}
}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx;
  ~State() { EVP_MD_CTX_free(ctx); }
};
Sha256::Sha256() : state_(new State{new_digest(EVP_sha256())}) {}
Sha256::~Sha256() = default;
void Sha256::update(std::span<const uint8_t> data) {
  EVP_DigestUpdate(state_->ctx, data.data(), data.size());
}
Sha256Digest Sha256::finish() {
  Sha256Digest d;
  unsigned len = 0;
  EVP_DigestFinal_ex(state_->ctx, d.data(), &len);
  return d;
}
Sha256Digest sha256(std::span<const uint8_t> data) {
  Sha256 h;
  h.update(data);
  return h.finish();
}
std::string sha256_hex(std::string_view s) { return to_hex(sha256(s)); }

struct Md5::State {
  EVP_MD_CTX* ctx;
  ~State() { EVP_MD_CTX_free(ctx); }
};
Md5::Md5() : state_(new State{new_digest(EVP_md5())}) {}
Md5::~Md5() = default;
void Md5::update(std::span<const uint8_t> data) {
  EVP_DigestUpdate(state_->ctx, data.data(), data.size());
}
Md5Digest Md5::finish() {
  Md5Digest d;
  unsigned len = 0;
  EVP_DigestFinal_ex(state_->ctx, d.data(), &len);
  return d;
}

uint64_t xxh3_64(std::span<const uint8_t> data) { return XXH3_64bits(data.data(), data.size()); }

}  // namespace corvale
