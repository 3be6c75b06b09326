// The store commands. Each reaches the store service as a managed object.
//   dlsite_settings                 the three store settings as stored;
//   set_dlsite_settings {settings}  saves the given keys with what their
//                                   change sets off (dlsite/store_settings.h)
//                                   and answers the settings read after it;
//   dlsite_fetch {workIds?, missingOnly?, refresh?, answeredAfter?}
//                                   queues store fetches (dlsite/fetch_select.h)
//                                   and answers the counts; before consent
//                                   "DLSITE_CONSENT_REQUIRED";
//   dlsite_cancel                   empties the fetch queue, answers null;
//   dlsite_status                   the fetch status, at once;
//   dlsite_work {workId}            the work's stored store row or null;
//   dlsite_open {code}              opens the code's store page in the
//                                   browser: "DLSITE_CODE" for a code that
//                                   is not RJ and 6 to 10 digits, else the
//                                   opener's outcome (app/open_external.h).
// An argument of the wrong type (a fractional or text id, a `settings`
// that is not an object of booleans or nulls), or a missing `settings`,
// `workId` or `code`, is the argument error before anything runs; null
// flags read false. A storage error is answered as "STORAGE_ERROR:
// <message>", a coded refusal as its code.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_dlsite_commands(CommandRegistry& registry);

}  // namespace corvale::commands
