// What a generate job produces, and the digest that names an option set.
//
// GenerateOptions are six flags. Their JSON reading (the enqueue command's
// `options` argument and a job payload's `options` member alike):
//   - an object: keys "cover", "sprites", "phash", "oshash", "overwrite",
//     "retry", each a boolean; a missing key reads true except "overwrite"
//     (false); other keys are ignored; a repeated key or a value that is not
//     a boolean is an error;
//   - an array of at most six booleans in that order; missing trailing
//     elements take the same defaults;
//   - absent or null: the default set (cover, sprites, phash, oshash on;
//     overwrite and retry off). So `{}` and an absent value differ in retry.
// Written as a compact object with the six keys in that order.
//
// The config digest is the SHA-256, in lower-case hex, of the compact text
// {"cover":…,"oshash":…,"phash":…,"recipe":"v1","sprites":…} (keys in byte
// order). overwrite and retry take no part, so sets that differ only in them
// share their digest and so their jobs.
//
//   auto options = TRY(read_generate_options(arg));   // arg: json::Value*
//   std::string digest = generate_config_digest(options);
#pragma once  // Map: docs/architecture.md#jobs

#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace corvale::jobs {

struct GenerateOptions {
  bool cover = true;
  bool sprites = true;
  bool phash = true;
  bool oshash = true;
  bool overwrite = false;
  bool retry = false;
  friend bool operator==(const GenerateOptions&, const GenerateOptions&) = default;
};

// The set of the perceptual-hash run behind the near-duplicate search: phash
// only.
inline constexpr GenerateOptions kPhashOnlyOptions{false, false, true, false, false, false};

// Reads `value` by the rules above; null (or a null pointer) gives the
// default set. The error text names what is wrong.
Result<GenerateOptions, std::string> read_generate_options(const json::Value* value);

// The compact six-key object.
std::string write_generate_options(const GenerateOptions& options);

// 64 lower-case hex characters.
std::string generate_config_digest(const GenerateOptions& options);

}  // namespace corvale::jobs
