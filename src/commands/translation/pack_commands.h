// The pack commands over both model packs.
//
//   download_translation_pack  "PACK_BUSY" while either pack has work
//                              running; otherwise starts download_packs_task
//                              and answers at once
//   install_translation_pack   the same check, then the open-file dialog (one
//                              file, no filter, `title` or the default
//                              title): dismissed false; dropped unanswered
//                              DIALOG_CLOSED; a chosen path starts
//                              install_pack_task and answers true. Only the
//                              translation pack is ever installed this way.
//   cancel_translation_pack    raises both cancel flags
//   delete_translation_pack    in this order, each failure ending the call
//                              with what came before it done:
//     1. whether the high-quality speech recognition is active now
//     2. the speech pack stopped and unmarked (it no longer counts as
//        installed)
//     3. the setup epoch advanced, so the analysis reconfigures without it
//     4. when it was active and a media configuration digest is in force:
//        the digest polled every 200 ms until it differs (or is gone);
//        "PACK_IN_USE" after 120 s
//     5. the speech pack's folder removed (the pack error's text)
//     6. the translation pack stopped and unmarked
//     7. the stage asked to stop its engine, and woken
//     8. when the stage publishes its worker's status: waited until it
//        reads false, at most 60 s; "PACK_IN_USE" on time-out or when the
//        worker's side goes while it still reads true
//     9. the translation pack's folder removed
// Settings and translate jobs are left as they are. The waits use the packs'
// clocks and sleeps; the busy flags are not checked, running work is
// cancelled instead.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/command_request.h"
#include "commands/dialogs.h"
#include "commands/translation/pack_steps.h"
#include "commands/translation/translation_service.h"

namespace corvale::commands::translation {

inline constexpr std::string_view kInstallPackTitle =
    "자막 팩 파일 선택 (Hy-MT2-1.8B-Q4_K_M.gguf, ggml-large-v3-turbo-q5_0.bin 등)";
inline constexpr std::chrono::seconds kMediaReconfigureWait{120};
inline constexpr std::chrono::milliseconds kMediaReconfigurePoll{200};
inline constexpr std::chrono::seconds kEngineStopWait{60};
inline constexpr std::chrono::milliseconds kEngineStopPoll{50};

Result<void, CommandError> download_translation_pack(const ServiceObjects& objects,
                                                     std::shared_ptr<const PackSteps> steps);

asio::awaitable<Result<bool, CommandError>> install_translation_pack(
    ServiceObjects objects, std::shared_ptr<const PackSteps> steps,
    std::shared_ptr<DialogProvider> dialogs, std::shared_ptr<WebViewRef> owner,
    std::optional<std::string> title);

void cancel_translation_pack(const ServiceObjects& objects);

asio::awaitable<Result<void, CommandError>> delete_translation_pack(
    ServiceObjects objects, std::shared_ptr<const PackSteps> steps);

}  // namespace corvale::commands::translation
