/*
 * Keeps the address and key as one JSON secret in the credential store, each call opening the
 * entry by the same service and account before it reads, writes or removes.
 */
#include "commands/external_translation/endpoint.h"

#include <optional>
#include <utility>

namespace corvale::commands::external_translation {

Endpoint read_endpoint(credentials::CredentialStore* store) {
  if (store == nullptr) return {};
  auto entry = store->open(kCredentialService, kEndpointAccount);
  if (!entry) return {};
  auto secret = store->read(*entry);
  // Two checks: the read can fail, or succeed and find no secret.
  if (!secret || !secret->has_value()) return {};
  auto parsed = json::from_json<Endpoint>(**secret);
  if (!parsed) return {};
  return std::move(parsed).value();
}

Result<void, EndpointSaveFailure> save_endpoint(credentials::CredentialStore* store,
                                                const Endpoint& endpoint) {
  if (store == nullptr) return Err{EndpointSaveFailure::NoStore};
  auto entry = store->open(kCredentialService, kEndpointAccount);
  if (!entry) return Err{EndpointSaveFailure::EntryUnavailable};
  // Both fields go into the secret together, so a caller changing one must pass the other along
  // too.
  if (!store->write(*entry, json::to_json(endpoint))) return Err{EndpointSaveFailure::WriteFailed};
  return {};
}

void delete_endpoint(credentials::CredentialStore* store) {
  if (store == nullptr) return;
  auto entry = store->open(kCredentialService, kEndpointAccount);
  if (!entry) return;
  (void)store->remove(*entry);
}

}  // namespace corvale::commands::external_translation
