#include "app/erase_plan.h"

#include <nlohmann/json.hpp>

#include <set>

#include "app/web_url.h"
#include "json/writer.h"

namespace corvale::app {
namespace {

// Accepts exactly {"identifier": string, "paths": [string...], ...} where
// unknown members may hold any value.
class PlanReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  Plan plan;
  bool complete() const { return seen_identifier_ && seen_paths_ && depth_ == 0 && done_; }

  bool null() override { return scalar(false); }
  bool boolean(bool) override { return scalar(false); }
  bool number_integer(number_integer_t) override { return scalar(false); }
  bool number_unsigned(number_unsigned_t) override { return scalar(false); }
  bool number_float(number_float_t, const string_t&) override { return scalar(false); }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& s) override {
    if (depth_ == 1 && member_ == Member::Identifier) {
      plan.identifier = s;
      return true;
    }
    if (depth_ == 2 && member_ == Member::Paths) {
      plan.paths.push_back(s);
      return true;
    }
    return scalar(true);
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      if (done_) return false;
      depth_ = 1;
      return true;
    }
    if (!in_unknown()) return false;
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    if (depth_ == 0) done_ = true;
    if (depth_ == 1) member_ = Member::None;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1 && member_ == Member::Paths) {
      depth_ = 2;
      return true;
    }
    if (!in_unknown()) return false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    if (depth_ == 1) member_ = Member::None;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ != 1) return true;  // inside an unknown member
    if (k == "identifier") {
      if (seen_identifier_) return false;
      seen_identifier_ = true;
      member_ = Member::Identifier;
    } else if (k == "paths") {
      if (seen_paths_) return false;
      seen_paths_ = true;
      member_ = Member::Paths;
    } else {
      if (!other_keys_.insert(k).second) return false;
      member_ = Member::Other;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Member { None, Identifier, Paths, Other };
  bool in_unknown() const { return member_ == Member::Other; }
  // A scalar is fine only as (part of) an unknown member's value.
  bool scalar(bool) {
    if (depth_ == 1 && member_ == Member::Other) {
      member_ = Member::None;
      return true;
    }
    if (depth_ >= 2 && member_ == Member::Other) return true;
    return false;
  }

  int depth_ = 0;
  bool done_ = false;
  bool seen_identifier_ = false;
  bool seen_paths_ = false;
  Member member_ = Member::None;
  std::set<std::string> other_keys_;
};

}  // namespace

Result<std::string, Error> encode_plan(const Plan& plan) {
  if (!is_valid_utf8(plan.identifier)) return Err{Error{"the identifier is not valid UTF-8"}};
  std::string out = "{\"identifier\":";
  json::append_escaped(out, plan.identifier);
  out += ",\"paths\":[";
  for (size_t i = 0; i < plan.paths.size(); ++i) {
    if (!is_valid_utf8(plan.paths[i])) return Err{Error{"a path is not valid UTF-8"}};
    if (i) out.push_back(',');
    json::append_escaped(out, plan.paths[i]);
  }
  out += "]}\n";
  return out;
}

std::optional<Plan> parse_plan(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  PlanReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                   nlohmann::json::input_format_t::json, true);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!ok || !reader.complete()) return std::nullopt;
  return std::move(reader.plan);
}

}  // namespace corvale::app
