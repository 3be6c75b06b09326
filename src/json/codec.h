// Typed JSON: one codec per C++ type, records and variants declared once.
//
// `Codec<T>` holds `write(Writer&, const T&)` and `read(Reader&, T&)`. It is
// built in for bool, every integer width (refusing fractions, exponents and
// out-of-range values), float (f32) and double (f64), std::string (valid
// UTF-8), std::optional (null = absent), std::vector (byte arrays are
// std::vector<uint8_t>: arrays of 0..255), std::array (exact length),
// std::pair/std::tuple (fixed arrays), std::map with string or integer keys
// (integer keys travel as decimal strings) and json::Value. Other types get a
// codec from one of the descriptor macros below, or from two functions found
// by argument-dependent lookup in the type's namespace:
//   void corvale_json_write(json::Writer&, const T&);
//   json::Status corvale_json_read(json::Reader&, T&);
//
// A codec's `read` receives a default-constructed (or previously read) value
// and overwrites it completely.
//
// Records -- CORVALE_JSON_RECORD(Type, "Name", fields...) in the namespace of
// Type, after its definition; each field is CORVALE_FIELD(member) with
// options chained:
//   .or_default()        an absent key keeps the member's value in a
//                        default-constructed record (both object and array form)
//   .default_value(v)    an absent key gives v
//   .rename("key")       the JSON key differs from the member name
//   .skip_if_absent()    (std::optional members) the writer leaves the key out
//                        when the value is empty
//   .with<MyCodec>()     read and write this member with another codec
// A std::optional member without a default reads as empty when its key is
// absent from an object; in the array form it must be present (null allowed).
// CORVALE_JSON_RECORD_DENY_UNKNOWN refuses keys that are not fields
// ("unknown field `k`, expected one of `a`, `b`, `c`").
// CORVALE_JSON_STRUCT_VARIANT(Type, "Enum::Variant", fields...) declares the
// record that is the data of a variant with named fields; its errors say
// "struct variant Enum::Variant".
//
// Variants -- CORVALE_JSON_VARIANT(Type, "Name", "Alt0", "Alt1", ...) for a
// std::variant, names in alternative order (externally tagged). An
// alternative that is an empty class without a record descriptor (or
// std::monostate) is a variant without data: written as "Alt", read from "Alt"
// or {"Alt":null}. Any other alternative is written {"Alt":data} and read only
// from that form. Place the macro in the namespace of (one of) its alternative
// types so that lookup finds it.
//
// Enumerations -- CORVALE_JSON_ENUM(Type, "Name", "A", "B", ...) for an enum
// whose values are 0, 1, 2, ... in that order: variants without data.
//
// Example:
//
//   namespace corvale::records {
//   struct Point { int32_t x = 0; int32_t y = 0; };
//   CORVALE_JSON_RECORD(Point, "Point", CORVALE_FIELD(x), CORVALE_FIELD(y));
//
//   enum class Provider { Cpu, Auto, Cuda };
//   CORVALE_JSON_ENUM(Provider, "Provider", "Cpu", "Auto", "Cuda");
//
//   struct Segment {
//     uint64_t start_ms = 0;
//     std::string text;
//     std::optional<uint32_t> confidence_bp;
//     Provider provider = Provider::Cpu;
//     std::vector<Point> points;
//   };
//   CORVALE_JSON_RECORD(Segment, "Segment",
//       CORVALE_FIELD(start_ms),
//       CORVALE_FIELD(text).rename("body"),
//       CORVALE_FIELD(confidence_bp),
//       CORVALE_FIELD(provider).or_default(),
//       CORVALE_FIELD(points).default_value({}));
//
//   struct Shutdown {};                        // no data
//   struct Run { int64_t task_id = 0; };       // named fields
//   CORVALE_JSON_STRUCT_VARIANT(Run, "Request::Run", CORVALE_FIELD(task_id));
//   using Request = std::variant<Shutdown, Run, Segment>;
//   CORVALE_JSON_VARIANT(Request, "Request", "Shutdown", "Run", "Segment");
//   }  // namespace corvale::records
//
//   std::string s = json::to_json(Request{Run{5}});     // {"Run":{"task_id":5}}
//   auto back = json::from_json<Request>(s);            // Result<Request, JsonError>
//   if (!back) log(back.error().to_string());  // e.g. "missing field `task_id` at line 1 column 9"
//
//   json::Value v = json::to_value(Request{Run{5}}).value();   // {"Run":{"task_id":5}}
//   auto again = json::from_value<Request>(v);                 // same rules as from_json
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/error.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace corvale::json {

template <class T, class Enable = void>
struct Codec;

// ---------------------------------------------------------------------------
// Descriptors

enum class RecordKind : uint8_t { Struct, StructVariant };

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class C, class M, class FieldCodec = Codec<M>>
struct Field {
  using Class = C;
  using Member = M;
  using CodecType = FieldCodec;

  std::string_view key;
  M C::*member = nullptr;
  bool has_default = false;
  bool skip_absent = false;
  std::optional<M> explicit_default;

  Field or_default() const {
    Field f = *this;
    f.has_default = true;
    return f;
  }
  Field default_value(M v) const {
    Field f = *this;
    f.has_default = true;
    f.explicit_default = std::move(v);
    return f;
  }
  Field rename(std::string_view k) const {
    Field f = *this;
    f.key = k;
    return f;
  }
  Field skip_if_absent() const {
    static_assert(IsOptional<M>::value, "skip_if_absent() needs a std::optional member");
    Field f = *this;
    f.skip_absent = true;
    return f;
  }
  template <class OtherCodec>
  Field<C, M, OtherCodec> with() const {
    Field<C, M, OtherCodec> f;
    f.key = key;
    f.member = member;
    f.has_default = has_default;
    f.skip_absent = skip_absent;
    f.explicit_default = explicit_default;
    return f;
  }
};

template <class C, class M>
Field<C, M> field(std::string_view key, M C::*member) {
  Field<C, M> f;
  f.key = key;
  f.member = member;
  return f;
}

template <class T, class... F>
struct RecordDesc {
  static constexpr size_t kSize = sizeof...(F);
  std::string_view name;
  RecordKind kind = RecordKind::Struct;
  bool deny_unknown = false;
  std::tuple<F...> fields;
  std::array<std::string_view, sizeof...(F)> keys;

  // "struct Name" or "struct variant Enum::Name".
  std::string expected() const {
    return std::string(kind == RecordKind::Struct ? "struct " : "struct variant ").append(name);
  }
};

template <class T, class... F>
RecordDesc<T, F...> make_record(std::string_view name, RecordKind kind, bool deny_unknown,
                                F... fields) {
  static_assert((std::is_same_v<typename F::Class, T> && ...),
                "every field must be a member of the record's own type");
  static_assert(sizeof...(F) <= 256, "records hold at most 256 fields");
  RecordDesc<T, F...> d{name, kind, deny_unknown, std::tuple<F...>(fields...), {}};
  d.keys = {fields.key...};
  return d;
}

template <size_t N>
struct NamesDesc {
  std::string_view name;
  std::array<std::string_view, N> names;
};

template <class V, class... S>
NamesDesc<sizeof...(S)> make_variant(std::string_view name, S... names) {
  static_assert(sizeof...(S) == std::variant_size_v<V>,
                "name every alternative of the variant, in order");
  return NamesDesc<sizeof...(S)>{name, {std::string_view(names)...}};
}

template <class E, class... S>
NamesDesc<sizeof...(S)> make_enum(std::string_view name, S... names) {
  static_assert(std::is_enum_v<E>, "CORVALE_JSON_ENUM needs an enum type");
  return NamesDesc<sizeof...(S)>{name, {std::string_view(names)...}};
}

}  // namespace corvale::json

#define CORVALE_JSON_DETAIL_RECORD(Type, Name, Kind, Deny, ...)                    \
  [[maybe_unused]] inline const auto& corvale_json_record(const Type*) {           \
    using Self [[maybe_unused]] = Type;                                            \
    static const auto desc = ::corvale::json::make_record<Type>(                   \
        Name, ::corvale::json::RecordKind::Kind, Deny __VA_OPT__(, ) __VA_ARGS__); \
    return desc;                                                                   \
  }                                                                                \
  static_assert(true)

// A record read from an object (or an array of its field values).
#define CORVALE_JSON_RECORD(Type, Name, ...) \
  CORVALE_JSON_DETAIL_RECORD(Type, Name, Struct, false __VA_OPT__(, ) __VA_ARGS__)
// As CORVALE_JSON_RECORD, refusing keys that are not fields.
#define CORVALE_JSON_RECORD_DENY_UNKNOWN(Type, Name, ...) \
  CORVALE_JSON_DETAIL_RECORD(Type, Name, Struct, true __VA_OPT__(, ) __VA_ARGS__)
// The data of a variant with named fields; Name is "Enum::Variant".
#define CORVALE_JSON_STRUCT_VARIANT(Type, Name, ...) \
  CORVALE_JSON_DETAIL_RECORD(Type, Name, StructVariant, false __VA_OPT__(, ) __VA_ARGS__)
#define CORVALE_JSON_STRUCT_VARIANT_DENY_UNKNOWN(Type, Name, ...) \
  CORVALE_JSON_DETAIL_RECORD(Type, Name, StructVariant, true __VA_OPT__(, ) __VA_ARGS__)

// One field of the record being declared, keyed by its member name.
#define CORVALE_FIELD(member) ::corvale::json::field(#member, &Self::member)

#define CORVALE_JSON_VARIANT(Type, Name, ...)                                        \
  [[maybe_unused]] inline const auto& corvale_json_variant(const Type*) {            \
    static const auto desc = ::corvale::json::make_variant<Type>(Name, __VA_ARGS__); \
    return desc;                                                                     \
  }                                                                                  \
  static_assert(true)

#define CORVALE_JSON_ENUM(Type, Name, ...)                                        \
  [[maybe_unused]] inline const auto& corvale_json_enum(const Type*) {            \
    static const auto desc = ::corvale::json::make_enum<Type>(Name, __VA_ARGS__); \
    return desc;                                                                  \
  }                                                                               \
  static_assert(true)

#include "json/codec_impl.h"

namespace corvale::json {

// ---------------------------------------------------------------------------
// Whole-text helpers

template <class T>
void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

template <class T>
Status read(Reader& r, T& out) {
  return Codec<T>::read(r, out);
}

template <class T>
std::string to_json(const T& v, WriteOptions options = {}) {
  Writer w(options);
  Codec<T>::write(w, v);
  return w.take();
}

template <class T>
std::string to_json_pretty(const T& v) {
  return to_json(v, WriteOptions{.pretty = true});
}

// The error for a text longer than options.max_bytes.
JsonError too_large_error(size_t size, size_t limit);

// Reads one T from the whole text: only whitespace may follow the value.
template <class T>
Result<T, JsonError> from_json(std::string_view text, ReadOptions options = {}) {
  if (text.size() > options.max_bytes) return Err{too_large_error(text.size(), options.max_bytes)};
  Reader r(text, options);
  T out{};
  TRY(Codec<T>::read(r, out));
  TRY(r.finish());
  return out;
}

// A typed value as a free-shape Value: exactly what its JSON text reads
// back as (records become objects in declaration order, absent optionals
// null). Fails only when that text is deeper than options allow.
template <class T>
Result<Value, JsonError> to_value(const T& v, ReadOptions options = {}) {
  return parse(to_json(v), options);
}

// Reads one T from a free-shape Value with the rules and error messages of
// from_json; an error's line and column refer to the value's compact text.
template <class T>
Result<T, JsonError> from_value(const Value& v, ReadOptions options = {}) {
  return from_json<T>(to_json(v), options);
}

}  // namespace corvale::json
