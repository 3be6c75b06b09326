/*
 * Turns the six generate flags into JSON and back, and into the digest that names a job's outputs.
 * Reading and writing both walk kKeys by index and reach the matching flag through fields(), so
 * the two tables must stay in the same order; the digest spells its text by hand and uses neither.
 */
#include "jobs/generate/generate_options.h"

#include <array>
#include <utility>

#include "base/hash.h"

namespace corvale::jobs {

namespace {

constexpr std::array<std::string_view, 6> kKeys{"cover",  "sprites",   "phash",
                                                 "oshash", "overwrite", "retry"};

// The pointers aim into `o`, which must outlive them.
std::array<bool*, 6> fields(GenerateOptions& o) {
  return {&o.cover, &o.sprites, &o.phash, &o.oshash, &o.overwrite, &o.retry};
}

std::string_view text(bool b) { return b ? "true" : "false"; }

}  // namespace

Result<GenerateOptions, std::string> read_generate_options(const json::Value* value) {
  GenerateOptions out;
  if (value == nullptr || value->is_null()) return out;
  // A missing key or element reads true, except overwrite.
  out.retry = true;
  auto slots = fields(out);
  if (const auto* object = value->as_object()) {
    std::array<bool, 6> seen{};
    for (const auto& [key, member] : *object) {
      for (size_t i = 0; i < kKeys.size(); ++i) {
        if (key != kKeys[i]) continue;
        // A repeated key is refused even when both values agree.
        if (seen[i]) return Err{"duplicate field `" + key + "`"};
        seen[i] = true;
        const bool* b = member.as_bool();
        if (b == nullptr) return Err{"`" + key + "` must be a boolean"};
        *slots[i] = *b;
      }
    }
    return out;
  }
  if (const auto* array = value->as_array()) {
    if (array->size() > kKeys.size()) return Err{std::string("at most six options")};
    // Position decides the flag: [true,false] turns sprites off, leaves phash, oshash and retry
    // true and overwrite false.
    for (size_t i = 0; i < array->size(); ++i) {
      const bool* b = (*array)[i].as_bool();
      if (b == nullptr) return Err{"`" + std::string(kKeys[i]) + "` must be a boolean"};
      *slots[i] = *b;
    }
    return out;
  }
  return Err{std::string("options must be an object, an array or null")};
}

std::string write_generate_options(const GenerateOptions& options) {
  // fields() needs a mutable object, hence the copy.
  GenerateOptions copy = options;
  auto slots = fields(copy);
  std::string out = "{";
  for (size_t i = 0; i < kKeys.size(); ++i) {
    if (i != 0) out += ',';
    out += '"';
    out += kKeys[i];
    out += "\":";
    out += text(*slots[i]);
  }
  out += '}';
  return out;
}

std::string generate_config_digest(const GenerateOptions& options) {
  // This text feeds the job keys: a changed spelling, order or recipe gives a new digest, and jobs
  // stored under the old one no longer count as existing.
  std::string canonical = "{\"cover\":";
  canonical += text(options.cover);
  canonical += ",\"oshash\":";
  canonical += text(options.oshash);
  canonical += ",\"phash\":";
  canonical += text(options.phash);
  canonical += ",\"recipe\":\"v1\",\"sprites\":";
  canonical += text(options.sprites);
  canonical += '}';
  return sha256_hex(canonical);
}

}  // namespace corvale::jobs
