// The external service's address and API key, kept only in the credential
// store: one entry under the program's own service name and the account
// "external-translation-endpoint", whose secret text is {"url":…,"key":…}.
//
// Nothing here logs or returns the key in an error text. Every call may
// block on the desktop's secret store: run them on the blocking pool.
#pragma once  // Map: docs/architecture.md#commands

#include <string>
#include <string_view>

#include "base/result.h"
#include "credentials/credential_store.h"
#include "json/json.h"

namespace corvale::commands::external_translation {

inline constexpr std::string_view kCredentialService = "com.quillory.organizer";
inline constexpr std::string_view kEndpointAccount = "external-translation-endpoint";

struct Endpoint {
  std::string url;
  std::string key;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};
CORVALE_JSON_RECORD(Endpoint, "Endpoint", CORVALE_FIELD(url).or_default(),
                    CORVALE_FIELD(key).or_default());

// The stored endpoint; a missing store (null), a missing entry, a failed
// read or a secret that does not read as the record gives both fields empty.
Endpoint read_endpoint(credentials::CredentialStore* store);

// Why the record could not be saved (the command answers each with
// "EXTERNAL_STORAGE"; none carries the key).
enum class EndpointSaveFailure {
  NoStore,           // no credential store in this session
  EntryUnavailable,  // the entry cannot be opened
  WriteFailed,       // the store refused the secret
};

// Writes the record as the entry's secret.
Result<void, EndpointSaveFailure> save_endpoint(credentials::CredentialStore* store,
                                                const Endpoint& endpoint);

// Deletes the entry; every failure is ignored.
void delete_endpoint(credentials::CredentialStore* store);

}  // namespace corvale::commands::external_translation
