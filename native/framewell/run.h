// The whole framewell run: the command line in, the bytes for standard
// output or a failure out. main() writes the bytes and turns the outcome
// into the exit code (0, or 1 with nothing written).
#pragma once

#include <optional>
#include <string>

namespace corvale::framewell {

// `{"duration_ms":N}` (no blanks, no line break) for info, the JPEG bytes
// for frame; nullopt for every failure.
std::optional<std::string> run_framewell(int argc, const char* const* argv);

}  // namespace corvale::framewell
