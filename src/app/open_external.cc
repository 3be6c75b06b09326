#include "app/open_external.h"

#include <cstdlib>
#include <thread>

#include "app/support_link_build.h"
#include "app/web_url.h"
#include "base/child_process.h"
#include "base/utf8.h"

namespace corvale::app {
namespace {

constexpr std::string_view kSupportTarget = "support";
constexpr const char* kUrlVar = "VITE_SUPPORT_URL";
constexpr const char* kEnabledVar = "VITE_SUPPORT_ENABLED";

std::optional<std::string> setting(const char* name, bool built_in, const char* built_in_value) {
  if (const char* v = std::getenv(name)) {
    if (is_well_formed_utf8(v)) return std::string(v);
    return std::nullopt;
  }
  if (built_in && is_well_formed_utf8(built_in_value)) return std::string(built_in_value);
  return std::nullopt;
}

}  // namespace

SupportLinkSettings support_link_settings() {
  SupportLinkSettings s;
  s.url = setting(kUrlVar, CORVALE_BUILD_HAS_SUPPORT_URL, CORVALE_BUILD_SUPPORT_URL);
  s.enabled =
      setting(kEnabledVar, CORVALE_BUILD_HAS_SUPPORT_ENABLED, CORVALE_BUILD_SUPPORT_ENABLED);
  return s;
}

Result<std::string, AppFailure> support_address(std::string_view target,
                                                const SupportLinkSettings& settings) {
  if (target != kSupportTarget) return Err{AppFailure{kExternalTarget}};
  if (!settings.url) return Err{app_failure(kExternalUrlEnv, "key", kUrlVar)};
  std::string_view address = trim_unicode_whitespace(*settings.url);
  if (address.empty()) return Err{AppFailure{kExternalUrlEmpty}};
  auto url = parse_absolute_url(address);
  if (!url) return Err{AppFailure{kExternalUrlInvalid}};
  if ((url->scheme != "https" && url->scheme != "http") || !url->username.empty() || url->password)
    return Err{AppFailure{kExternalUrlScheme}};
  if (!url->host || url->host->empty()) return Err{AppFailure{kExternalUrlHost}};
  bool enabled = false;
  if (settings.enabled) {
    std::string_view v = trim_unicode_whitespace(*settings.enabled);
    enabled = v == "1" || v == "true" || v == "TRUE" || v == "True";
  }
  if (!enabled) return Err{AppFailure{kExternalTargetDisabled}};
  return std::string(address);
}

void open_external_target(const ExternalOpener& opener, std::string target, OpenDone done) {
  // The handler takes its options from its arguments; a target that starts
  // with '-' would be read as one.
  if (!target.empty() && target.front() == '-') {
    done(Err{AppFailure{kExternalOpenStart}});
    return;
  }
  SpawnSpec spec;
  spec.program = opener.program;
  spec.args = {std::move(target)};
  auto child = Child::spawn(spec);
  if (!child.ok()) {
    done(Err{app_failure(kExternalOpenStart, "cause", child.error().message)});
    return;
  }
  std::thread([child = std::move(child).value(), limit = opener.time_limit,
               done = std::move(done)]() mutable {
    auto status = child.wait_for(limit);
    if (!status.ok()) {
      done(Err{app_failure(kExternalOpenStart, "cause", status.error().message)});
      return;
    }
    if (!status.value()) {
      reap_in_background(std::move(child).release());
      done(Result<void, AppFailure>{});
      return;
    }
    const ExitStatus& st = **status;
    if (st.success()) {
      done(Result<void, AppFailure>{});
    } else {
      done(Err{app_failure(kExternalOpen, "status", describe(st))});
    }
  }).detach();
}

void open_external(const ExternalOpener& opener, const SupportLinkSettings& settings,
                   std::string_view target, OpenDone done) {
  auto address = support_address(target, settings);
  if (!address.ok()) {
    done(Err{std::move(address).error()});
    return;
  }
  open_external_target(opener, std::move(address).value(), std::move(done));
}

void open_external(const ExternalOpener& opener, std::string_view target, OpenDone done) {
  open_external(opener, support_link_settings(), target, std::move(done));
}

}  // namespace corvale::app
