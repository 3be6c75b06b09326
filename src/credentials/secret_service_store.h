// The credential store on the desktop's Secret Service (GNOME Keyring,
// KWallet and others over D-Bus), through libsecret.
//
// Items carry the two attributes "service" and "account" under the schema
// "com.quillory.organizer.Credential", so `secret-tool lookup service S
// account A` finds them too. Without a reachable Secret Service every call
// fails; nothing falls back to a file.
#pragma once  // Map: docs/architecture.md#credentials

#include <memory>

#include "credentials/credential_store.h"

namespace corvale::credentials {

std::shared_ptr<CredentialStore> secret_service_store();

}  // namespace corvale::credentials
