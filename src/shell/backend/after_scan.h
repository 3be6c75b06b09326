// The follow-up services of a completed root scan, as the desktop's scan
// driver runs them: the organizer's analysis of the root, auto tagging, the
// tracks with their own subtitle files, and the audio jobs of the current
// configuration.
//
//   options.scan_driver = commands::library_scan_driver(
//       std::move(scan_options), commands::make_after_scan(after_scan_services()));
#pragma once  // Map: docs/architecture.md#shell

#include "commands/library_scan/after_scan.h"

namespace corvale::shell {

commands::AfterScanServices after_scan_services();

}  // namespace corvale::shell
