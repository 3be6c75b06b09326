// The operating system's credential store as the program uses it: one
// secret text per entry, the entry named by a service and an account.
//
//   auto entry = store.open("com.quillory.organizer", "external-translation-endpoint");
//   if (!entry) ... the store cannot be reached
//   auto secret = store.read(*entry);    // none when no secret is stored
//   store.write(*entry, text);
//   store.remove(*entry);                 // removing a missing entry succeeds
//
// Every call may block (the desktop's store may ask the user to unlock it):
// call them from the blocking pool, never from the interface thread.
// Implementations never log, print or put a secret into an error text.
#pragma once  // Map: docs/architecture.md#credentials

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvale::credentials {

// What went wrong, in words fit for a log line (never the secret).
struct CredentialError {
  std::string message;
};

struct CredentialEntry {
  std::string service;
  std::string account;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Names the entry; fails when the store cannot be reached at all.
  virtual Result<CredentialEntry, CredentialError> open(std::string_view service,
                                                        std::string_view account) = 0;
  // The stored secret text, or none when the entry holds none.
  virtual Result<std::optional<std::string>, CredentialError> read(
      const CredentialEntry& entry) = 0;
  // Stores `secret`, replacing what the entry held.
  virtual Result<void, CredentialError> write(const CredentialEntry& entry,
                                              std::string_view secret) = 0;
  // Deletes the entry; an entry that holds nothing is not an error.
  virtual Result<void, CredentialError> remove(const CredentialEntry& entry) = 0;
};

}  // namespace corvale::credentials
