// Store product data: the body of the store's HTTP 200 answer about one
// product code turned into the public facts the catalogue keeps (a
// `DlsiteProduct`), or into the verdict that the code is not sold, that the
// answer is unusable, or that it is no JSON at all.
//
//   FetchOutcome o = parse_store_product(body, "RJ01234567");
//   if (auto* p = std::get_if<FetchOutcome::Product>(&o.value)) store(p->product);
//
// The body is outside input from the network. Only the facts below are read;
// every other key of the answer is ignored. A value of an unexpected kind, an
// identifier with a forbidden character, an overlong name, a malformed date
// or an unknown age text leaves its field absent and never fails the read.
// Pure functions: nothing here touches the catalogue, the network or shared
// state.
//
// Characters are Unicode code points; "bytes" are bytes of the UTF-8 form.
// Trimming removes White_Space characters (U+3000 included) at both ends.
#pragma once  // Map: docs/architecture.md#dlsite

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dlsite/store_json.h"
#include "records/store_records.h"

namespace corvale::dlsite {

// Limits of a product record.
inline constexpr size_t kMaxTitleChars = 512;
inline constexpr size_t kMaxLabelChars = 64;
inline constexpr size_t kMaxNameChars = 128;
inline constexpr size_t kMaxGenreChars = 64;
inline constexpr size_t kMaxIdBytes = 64;
inline constexpr size_t kMaxCreators = 64;
inline constexpr size_t kMaxGenres = 64;
inline constexpr size_t kMaxTranslations = 64;

// The public facts of one product, in the order of the stored columns.
struct DlsiteProduct {
  // The code that was asked for, exactly as the caller gave it.
  std::string code;
  std::optional<std::string> title;       // at most 512 characters
  std::optional<std::string> title_kana;  // at most 512 characters
  std::optional<std::string> circle_name;  // a cleaned name
  std::optional<std::string> circle_id;    // a store id
  std::optional<std::string> release_date;  // "YYYY-MM-DD"
  std::optional<std::string> work_type;       // a store id
  std::optional<std::string> work_type_label;  // at most 64 characters
  // 1 all ages, 2 R-15, 3 adult.
  std::optional<int64_t> age_category;
  // At most 64; role one of voice_actor, illustrator, writer, composer,
  // other; name a cleaned name; id a store id. No two with the same role
  // and name key.
  std::vector<records::Creator> creators;
  // At most 64 cleaned names of at most 64 characters, no two with the same
  // name key.
  std::vector<std::string> genres;
  // At most 64 distinct codes of other editions: "RJ" and 6 to 10 digits,
  // never `code`.
  std::vector<std::string> translations;

  friend bool operator==(const DlsiteProduct&, const DlsiteProduct&) = default;
};

// The result of one store request as the fetch loop sees it. This module
// yields Product, NotFound, Failed "BAD_JSON" and Blocked "NOT_JSON"; the
// HTTP exchange yields the others.
struct FetchOutcome {
  struct Product {
    DlsiteProduct product;
    friend bool operator==(const Product&, const Product&) = default;
  };
  struct NotFound {
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  struct Failed {
    std::string code;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Retry {
    std::string code;
    friend bool operator==(const Retry&, const Retry&) = default;
  };
  // `forbidden`: the store refused us (HTTP 403) rather than asking us to
  // slow down or answering with no JSON.
  struct Blocked {
    std::string code;
    bool forbidden = false;
    friend bool operator==(const Blocked&, const Blocked&) = default;
  };

  std::variant<Product, NotFound, Failed, Retry, Blocked> value;

  friend bool operator==(const FetchOutcome&, const FetchOutcome&) = default;
};

inline constexpr std::string_view kNotJson = "NOT_JSON";
inline constexpr std::string_view kBadJson = "BAD_JSON";

// A product code the store is asked about: "RJ" and then only the ASCII
// digits 0 to 9, 8 to 12 bytes in all. Taken as it is: no trimming, no case
// folding, no other prefix.
bool is_store_code(std::string_view code);

// The whole answer body and the product code of the request. A leading
// UTF-8 byte order mark is dropped; the rest must be one JSON value and
// white space (else Blocked "NOT_JSON", `forbidden` clear). An empty array
// or object is NotFound; an answer without a usable product entry is
// Failed "BAD_JSON".
FetchOutcome parse_store_product(std::string_view body, std::string_view code);

// The product entry of a parsed answer. In an array, the first non-empty
// object whose `workno` is a string that, trimmed, has the code's byte
// length and equals it ignoring ASCII case; else the first element. An
// object is itself the entry when it has `workno` or `work_name`. The entry
// is usable when it yields a title, a circle name or a creator.
FetchOutcome read_store_product(const StoreValue& answer, std::string_view code);

// The value rules, each over an optional value (null when the key is
// missing); none fails. Creators, genres and links to other editions are
// read by the rules of read_store_product.
//
// A store id: an integral number as its digits, or a trimmed string; 1 to
// 64 bytes of ASCII letters, digits, "-" and "_".
std::optional<std::string> store_id_text(const StoreValue* value);
// A cleaned name: a string with its White_Space runs collapsed to one
// blank and trimmed, of 1 to 128 characters and a non-empty name key.
std::optional<std::string> store_name_text(const StoreValue* value);
// A number as written, or a trimmed non-empty string, cut to its first
// `max_chars` characters.
std::optional<std::string> store_capped_text(const StoreValue* value, size_t max_chars);

}  // namespace corvale::dlsite
