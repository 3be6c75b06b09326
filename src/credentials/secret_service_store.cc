/*
 * Keeps secrets in the desktop's Secret Service through libsecret's blocking password calls. An
 * entry is just a pair of names: open checks and copies them, and read, write and remove pass them
 * as lookup attributes under one shared schema. Failures come back as a GError, which take_error
 * consumes and turns into a CredentialError.
 */
#include "credentials/secret_service_store.h"

#include <libsecret/secret.h>

#include <string>

namespace corvale::credentials {
namespace {

// The schema is static because libsecret receives a pointer to it; the null name ends the
// attribute list. With SECRET_SCHEMA_NONE the schema name takes part in matching, so changing it
// or an attribute name would hide items stored earlier.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"com.quillory.organizer.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Takes ownership of a GError and turns it into our record; the message is
// libsecret's or D-Bus's and never holds the secret.
CredentialError take_error(GError* error, std::string_view what) {
  // A null error leaves just the phrase; with one the text reads like "reading the credential
  // store failed: timed out".
  CredentialError out{std::string(what)};
  if (error != nullptr) {
    out.message += ": ";
    out.message += error->message != nullptr ? error->message : "unknown error";
    g_error_free(error);
  }
  return out;
}

class SecretServiceStore final : public CredentialStore {
 public:
  Result<CredentialEntry, CredentialError> open(std::string_view service,
                                                std::string_view account) override {
    // No call is made to the service here, so one that cannot be reached shows up in the first
    // read, write or remove.
    if (service.empty() || account.empty())
      return Err{CredentialError{"a credential entry needs a service and an account name"}};
    return CredentialEntry{std::string(service), std::string(account)};
  }

  Result<std::optional<std::string>, CredentialError> read(const CredentialEntry& entry) override {
    GError* error = nullptr;
    // The first nullptr means no cancellable. The attributes follow as name and value pairs, and
    // the last nullptr ends them; without it the variadic call would read past its arguments.
    gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &error, "service",
                                                entry.service.c_str(), "account",
                                                entry.account.c_str(), nullptr);
    if (error != nullptr) {
      if (secret != nullptr) secret_password_free(secret);
      return Err{take_error(error, "reading the credential store failed")};
    }
    // Null without an error means no matching item, which differs from a stored empty secret: that
    // one gives an optional holding "".
    if (secret == nullptr) return std::optional<std::string>{};
    std::optional<std::string> out(std::in_place, secret);
    // Wipes the copy libsecret handed out before releasing it.
    secret_password_free(secret);
    return out;
  }

  Result<void, CredentialError> write(const CredentialEntry& entry,
                                      std::string_view secret) override {
    // A string_view need not end in a NUL byte, which the C call relies on.
    const std::string text(secret);
    // The label is what keyring programs display; lookups go by the attributes.
    const std::string label = entry.service + " (" + entry.account + ")";
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr,
        &error, "service", entry.service.c_str(), "account", entry.account.c_str(), nullptr);
    // A false result may come without an error object; take_error accepts null for that case.
    if (error != nullptr || !stored)
      return Err{take_error(error, "writing the credential store failed")};
    return {};
  }

  Result<void, CredentialError> remove(const CredentialEntry& entry) override {
    GError* error = nullptr;
    // False with no error means there was nothing to delete.
    secret_password_clear_sync(credential_schema(), nullptr, &error, "service",
                               entry.service.c_str(), "account", entry.account.c_str(), nullptr);
    if (error != nullptr)
      return Err{take_error(error, "deleting from the credential store failed")};
    return {};
  }
};

}  // namespace

// The store has no fields, so separate instances behave alike.
std::shared_ptr<CredentialStore> secret_service_store() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace corvale::credentials
