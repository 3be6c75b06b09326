// An in-memory credential store that can be told to fail opening, reading
// or writing an entry.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "credentials/credential_store.h"

namespace corvale::commands::testing {

// Secrets live in one map keyed by the pair (service, account), and `mu_` guards that map alone.
// The three flags are plain fields read outside the lock, so set them before the command under
// test runs.
class FakeCredentialStore final : public credentials::CredentialStore {
 public:
  bool fail_open = false;
  bool fail_read = false;
  bool fail_write = false;

  // Opening only packs the two names into an entry and never consults the map. An entry that was
  // never written therefore opens fine, and its absence shows up at `read`.
  Result<credentials::CredentialEntry, credentials::CredentialError> open(
      std::string_view service, std::string_view account) override {
    if (fail_open) return Err{credentials::CredentialError{"no secret service"}};
    return credentials::CredentialEntry{std::string(service), std::string(account)};
  }
  // A missing secret is a success holding an empty optional, which keeps "nothing stored" apart
  // from "could not read". With `fail_read` set the error comes first, whether or not the entry
  // exists.
  Result<std::optional<std::string>, credentials::CredentialError> read(
      const credentials::CredentialEntry& entry) override {
    if (fail_read) return Err{credentials::CredentialError{"locked"}};
    std::lock_guard lock(mu_);
    auto it = secrets_.find(key(entry));
    if (it == secrets_.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }
  Result<void, credentials::CredentialError> write(const credentials::CredentialEntry& entry,
                                                   std::string_view secret) override {
    // The failure comes before the map is touched, so a secret stored earlier survives a refused
    // write.
    if (fail_write) return Err{credentials::CredentialError{"read-only"}};
    std::lock_guard lock(mu_);
    secrets_[key(entry)] = std::string(secret);
    return {};
  }
  // No flag makes this fail, and erasing an absent key is also a success.
  Result<void, credentials::CredentialError> remove(
      const credentials::CredentialEntry& entry) override {
    std::lock_guard lock(mu_);
    secrets_.erase(key(entry));
    return {};
  }

  // The stored secret of (service, account), if any.
  std::optional<std::string> secret(const std::string& service, const std::string& account) {
    // This ignores `fail_open` and `fail_read`, so a test can check what is stored while the
    // commands are being refused.
    std::lock_guard lock(mu_);
    auto it = secrets_.find({service, account});
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
  }
  void put(const std::string& service, const std::string& account, std::string secret) {
    // Seeds or overwrites a secret even while `fail_write` is set.
    std::lock_guard lock(mu_);
    secrets_[{service, account}] = std::move(secret);
  }

 private:
  static std::pair<std::string, std::string> key(const credentials::CredentialEntry& e) {
    return {e.service, e.account};
  }
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

}  // namespace corvale::commands::testing
