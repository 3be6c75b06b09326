// Template bodies of codec.h: the built-in codecs and the record, variant and
// enumeration readers and writers. Include codec.h, not this file.
#pragma once

#include <charconv>
#include <concepts>
#include <cstring>

namespace corvale::json {

namespace detail {

template <class>
inline constexpr bool kDependentFalse = false;

template <class T>
concept HasRecord = requires {
  corvale_json_record(static_cast<const T*>(nullptr));
};
template <class T>
concept HasVariant = requires {
  corvale_json_variant(static_cast<const T*>(nullptr));
};
template <class T>
concept HasEnum = requires {
  corvale_json_enum(static_cast<const T*>(nullptr));
};
template <class T>
concept HasAdlCodec = requires(Writer& w, Reader& r, const T& c, T& m) {
  corvale_json_write(w, c);
  { corvale_json_read(r, m) } -> std::same_as<Status>;
};

// A variant alternative without data.
template <class T>
inline constexpr bool kIsUnit = std::is_same_v<T, std::monostate> ||
                                (std::is_class_v<T> && std::is_empty_v<T> && !HasRecord<T>);

template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct IsTuple<std::pair<A, B>> : std::true_type {};

// What a bare string names in place of a variant with data.
template <class T>
constexpr std::string_view data_variant_kind() {
  if constexpr (HasRecord<T>) {
    return corvale_json_record(static_cast<const T*>(nullptr)).kind == RecordKind::StructVariant
               ? "struct variant"
               : "newtype variant";
  } else if constexpr (IsTuple<T>::value) {
    return "tuple variant";
  } else {
    return "newtype variant";
  }
}

template <size_t N>
size_t find_name(const std::array<std::string_view, N>& names, std::string_view key) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i].size() == key.size() && std::memcmp(names[i].data(), key.data(), key.size()) == 0)
      return i;
  }
  return N;
}

JsonError unknown_variant(const Reader& r, size_t offset, std::string_view name,
                          const std::string_view* names, size_t count);
JsonError unknown_field(const Reader& r, size_t offset, std::string_view name,
                        const std::string_view* names, size_t count);
JsonError duplicate_field(const Reader& r, size_t offset, std::string_view name);
JsonError missing_field(const Reader& r, std::string_view name);
// "invalid length N, expected struct X with M elements" (or "1 element").
JsonError record_length(const Reader& r, size_t length, std::string_view expected, size_t fields);

// Reads the name of an externally tagged value: either a bare string
// (`bare` = true) or `{"Name":` (the object is entered; the caller reads the
// data, then calls finish_tagged).
Result<std::string_view, JsonError> read_tag(Reader& r, bool& bare);
Status finish_tagged(Reader& r);

// ---- records --------------------------------------------------------------

template <class T, class F>
void write_field(Writer& w, const T& v, const F& f) {
  const auto& m = v.*f.member;
  if constexpr (IsOptional<typename F::Member>::value) {
    if (f.skip_absent && !m.has_value()) return;
  }
  w.key(f.key);
  F::CodecType::write(w, m);
}

template <class T>
void write_record(Writer& w, const T& v) {
  const auto& d = corvale_json_record(static_cast<const T*>(nullptr));
  w.begin_object();
  std::apply([&](const auto&... f) { (write_field(w, v, f), ...); }, d.fields);
  w.end_object();
}

template <size_t I, class T, class Tup>
Status read_field_at(Reader& r, T& out, const Tup& fields, size_t idx) {
  if constexpr (I < std::tuple_size_v<Tup>) {
    if (idx == I) {
      const auto& f = std::get<I>(fields);
      using F = std::tuple_element_t<I, Tup>;
      return F::CodecType::read(r, out.*f.member);
    }
    return read_field_at<I + 1>(r, out, fields, idx);
  } else {
    return {};
  }
}

// Settles an absent field: its default, empty for an optional in the object
// form, else false (the field is required).
template <class T, class F>
bool apply_absent(T& out, const F& f, bool object_form) {
  if (f.has_default) {
    if (f.explicit_default) out.*f.member = *f.explicit_default;
    return true;
  }
  if constexpr (IsOptional<typename F::Member>::value) {
    if (object_form) {
      (out.*f.member).reset();
      return true;
    }
  }
  return false;
}

template <class T, class D>
Status read_record_object(Reader& r, T& out, const D& d) {
  constexpr size_t N = D::kSize;
  std::array<bool, N == 0 ? 1 : N> seen{};
  std::string_view key;
  while (TRY(r.next_key(key))) {
    size_t idx = find_name(d.keys, key);
    if (idx == N) {
      if (d.deny_unknown) return Err{unknown_field(r, r.key_end(), key, d.keys.data(), N)};
      TRY(r.skip_value());
      continue;
    }
    if (seen[idx]) return Err{duplicate_field(r, r.key_end(), key)};
    seen[idx] = true;
    TRY(read_field_at<0>(r, out, d.fields, idx));
  }
  Status missing;
  size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        ((missing.ok() && !seen[i] && !apply_absent(out, f, true)
              ? (void)(missing = Err{missing_field(r, f.key)})
              : (void)0,
          ++i),
         ...);
      },
      d.fields);
  return missing;
}

template <class T, class D>
Status read_record_array(Reader& r, T& out, const D& d) {
  constexpr size_t N = D::kSize;
  Status status;
  bool closed = false;
  size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        (
            [&](const auto& fld) {
              if (!status.ok()) return;
              size_t index = i++;
              if (!closed) {
                auto more = r.next_element();
                if (!more.ok()) {
                  status = Err{std::move(more).error()};
                  return;
                }
                if (*more) {
                  using F = std::remove_cvref_t<decltype(fld)>;
                  status = F::CodecType::read(r, out.*fld.member);
                  return;
                }
                closed = true;
              }
              if (!apply_absent(out, fld, false))
                status = Err{record_length(r, index, d.expected(), N)};
            }(f),
            ...);
      },
      d.fields);
  if (!status.ok()) return status;
  if (!closed) TRY(r.end_array());
  return {};
}

template <class T>
Status read_record(Reader& r, T& out) {
  const auto& d = corvale_json_record(static_cast<const T*>(nullptr));
  int c = r.peek_byte();
  if (c == '{') {
    TRY(r.enter());
    r.advance();
    return read_record_object(r, out, d);
  }
  if (c == '[') {
    TRY(r.enter());
    r.advance();
    return read_record_array(r, out, d);
  }
  return Err{r.invalid_type(d.expected())};
}

// ---- variants and enumerations ------------------------------------------------

template <size_t I, class V>
void write_alternative(Writer& w, const V& v, std::string_view name) {
  using A = std::variant_alternative_t<I, V>;
  if constexpr (kIsUnit<A>) {
    w.write_string(name);
  } else {
    w.begin_object();
    w.key(name);
    Codec<A>::write(w, std::get<I>(v));
    w.end_object();
  }
}

template <class V>
void write_variant(Writer& w, const V& v) {
  const auto& d = corvale_json_variant(static_cast<const V*>(nullptr));
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((v.index() == I ? write_alternative<I>(w, v, d.names[I]) : void()), ...);
  }
  (std::make_index_sequence<std::variant_size_v<V>>());
}

template <size_t I, class V>
Status read_alternative(Reader& r, V& out, bool bare) {
  using A = std::variant_alternative_t<I, V>;
  if constexpr (kIsUnit<A>) {
    if (!bare) TRY(r.read_null("unit"));
    out.template emplace<I>();
    return {};
  } else {
    if (bare) return Err{r.invalid_type_of("unit variant", data_variant_kind<A>())};
    auto& alt = out.template emplace<I>();
    return Codec<A>::read(r, alt);
  }
}

template <class V>
Status read_variant(Reader& r, V& out) {
  const auto& d = corvale_json_variant(static_cast<const V*>(nullptr));
  constexpr size_t N = std::variant_size_v<V>;
  bool bare = false;
  std::string_view name = TRY(read_tag(r, bare));
  size_t idx = find_name(d.names, name);
  if (idx == N)
    return Err{unknown_variant(r, bare ? r.offset() : r.key_end(), name, d.names.data(), N)};
  Status status;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((idx == I ? (void)(status = read_alternative<I>(r, out, bare)) : void()), ...);
  }
  (std::make_index_sequence<N>());
  if (!status.ok() || bare) return status;
  return finish_tagged(r);
}

template <class E>
void write_enum(Writer& w, const E& v) {
  const auto& d = corvale_json_enum(static_cast<const E*>(nullptr));
  auto i = static_cast<size_t>(v);
  if (i < d.names.size())
    w.write_string(d.names[i]);
  else
    w.write_null();  // a value outside the declared names
}

template <class E>
Status read_enum(Reader& r, E& out) {
  const auto& d = corvale_json_enum(static_cast<const E*>(nullptr));
  bool bare = false;
  std::string_view name = TRY(read_tag(r, bare));
  size_t idx = find_name(d.names, name);
  if (idx == d.names.size())
    return Err{
        unknown_variant(r, bare ? r.offset() : r.key_end(), name, d.names.data(), d.names.size())};
  if (!bare) {
    TRY(r.read_null("unit"));
    TRY(finish_tagged(r));
  }
  out = static_cast<E>(idx);
  return {};
}

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

// Reads an integer held in an object key ("12").
Status read_integer_key(Reader& r, std::string_view key, int64_t& out, int64_t min, int64_t max,
                        std::string_view expected);
Status read_unsigned_key(Reader& r, std::string_view key, uint64_t& out, uint64_t max,
                         std::string_view expected);

template <class T>
void append_integer(std::string& out, T v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Dispatch for declared types.

template <class T, class Enable>
struct Codec {
  static void write(Writer& w, const T& v) {
    if constexpr (detail::HasRecord<T>)
      detail::write_record(w, v);
    else if constexpr (detail::HasVariant<T>)
      detail::write_variant(w, v);
    else if constexpr (detail::HasEnum<T>)
      detail::write_enum(w, v);
    else if constexpr (detail::HasAdlCodec<T>)
      corvale_json_write(w, v);
    else
      static_assert(detail::kDependentFalse<T>,
                    "no JSON codec: declare CORVALE_JSON_RECORD/_VARIANT/_ENUM for this type");
  }
  static Status read(Reader& r, T& v) {
    if constexpr (detail::HasRecord<T>)
      return detail::read_record(r, v);
    else if constexpr (detail::HasVariant<T>)
      return detail::read_variant(r, v);
    else if constexpr (detail::HasEnum<T>)
      return detail::read_enum(r, v);
    else if constexpr (detail::HasAdlCodec<T>)
      return corvale_json_read(r, v);
    else
      static_assert(detail::kDependentFalse<T>,
                    "no JSON codec: declare CORVALE_JSON_RECORD/_VARIANT/_ENUM for this type");
  }
};

// ---------------------------------------------------------------------------
// Built-in codecs.

template <>
struct Codec<bool> {
  static void write(Writer& w, bool v) { w.write_bool(v); }
  static Status read(Reader& r, bool& v) { return r.read_bool(v); }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>)
      w.write_i64(v);
    else
      w.write_u64(v);
  }
  static Status read(Reader& r, T& v) {
    if constexpr (std::is_signed_v<T>) {
      int64_t x = 0;
      TRY(r.read_int(x, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                     detail::integer_name<T>()));
      v = static_cast<T>(x);
    } else {
      uint64_t x = 0;
      TRY(r.read_uint(x, std::numeric_limits<T>::max(), detail::integer_name<T>()));
      v = static_cast<T>(x);
    }
    return {};
  }
};

template <>
struct Codec<float> {
  static void write(Writer& w, float v) { w.write_f32(v); }
  static Status read(Reader& r, float& v) { return r.read_f32(v); }
};

template <>
struct Codec<double> {
  static void write(Writer& w, double v) { w.write_f64(v); }
  static Status read(Reader& r, double& v) { return r.read_f64(v); }
};

template <>
struct Codec<std::string> {
  static void write(Writer& w, const std::string& v) { w.write_string(v); }
  static Status read(Reader& r, std::string& v) { return r.read_string(v); }
};

template <>
struct Codec<Value> {
  static void write(Writer& w, const Value& v) { write_value(w, v); }
  static Status read(Reader& r, Value& v) { return read_value(r, v); }
};

template <>
struct Codec<std::monostate> {
  static void write(Writer& w, const std::monostate&) { w.write_null(); }
  static Status read(Reader& r, std::monostate&) { return r.read_null("unit"); }
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(Writer& w, const std::optional<T>& v) {
    if (v)
      Codec<T>::write(w, *v);
    else
      w.write_null();
  }
  static Status read(Reader& r, std::optional<T>& v) {
    if (r.peek() == Token::Null) {
      TRY(r.read_null());
      v.reset();
      return {};
    }
    return Codec<T>::read(r, v.emplace());
  }
};

template <class T, class A>
struct Codec<std::vector<T, A>> {
  static void write(Writer& w, const std::vector<T, A>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static Status read(Reader& r, std::vector<T, A>& v) {
    v.clear();
    TRY(r.begin_array("a sequence"));
    while (TRY(r.next_element())) TRY(Codec<T>::read(r, v.emplace_back()));
    return {};
  }
};

template <class T, size_t N>
struct Codec<std::array<T, N>> {
  static void write(Writer& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static std::string expected() { return "an array of length " + std::to_string(N); }
  static Status read(Reader& r, std::array<T, N>& v) {
    if (r.peek() != Token::Array) return Err{r.invalid_type(expected())};
    TRY(r.begin_array());
    for (size_t i = 0; i < N; ++i) {
      if (!TRY(r.next_element())) return Err{r.invalid_length(i, expected())};
      v[i] = T{};
      TRY(Codec<T>::read(r, v[i]));
    }
    return r.end_array();
  }
};

template <class... T>
struct Codec<std::tuple<T...>> {
  using Tuple = std::tuple<T...>;
  static void write(Writer& w, const Tuple& v) {
    w.begin_array();
    std::apply(
        [&](const auto&... e) { (Codec<std::remove_cvref_t<decltype(e)>>::write(w, e), ...); }, v);
    w.end_array();
  }
  static std::string expected() { return "a tuple of size " + std::to_string(sizeof...(T)); }
  static Status read(Reader& r, Tuple& v) {
    if (r.peek() != Token::Array) return Err{r.invalid_type(expected())};
    TRY(r.begin_array());
    Status status;
    size_t i = 0;
    std::apply(
        [&](auto&... e) {
          (
              [&](auto& elem) {
                if (!status.ok()) return;
                auto more = r.next_element();
                if (!more.ok()) {
                  status = Err{std::move(more).error()};
                } else if (!*more) {
                  status = Err{r.invalid_length(i, expected())};
                } else {
                  status = Codec<std::remove_cvref_t<decltype(elem)>>::read(r, elem);
                }
                ++i;
              }(e),
              ...);
        },
        v);
    if (!status.ok()) return status;
    return r.end_array();
  }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.begin_array();
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
    w.end_array();
  }
  static Status read(Reader& r, std::pair<A, B>& v) {
    if (r.peek() != Token::Array) return Err{r.invalid_type("a tuple of size 2")};
    TRY(r.begin_array());
    if (!TRY(r.next_element())) return Err{r.invalid_length(0, "a tuple of size 2")};
    TRY(Codec<A>::read(r, v.first));
    if (!TRY(r.next_element())) return Err{r.invalid_length(1, "a tuple of size 2")};
    TRY(Codec<B>::read(r, v.second));
    return r.end_array();
  }
};

// Maps keyed by text: keys in the map's order (bytes for std::string keys).
template <class T, class Cmp, class A>
struct Codec<std::map<std::string, T, Cmp, A>> {
  using Map = std::map<std::string, T, Cmp, A>;
  static void write(Writer& w, const Map& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Codec<T>::write(w, e);
    }
    w.end_object();
  }
  static Status read(Reader& r, Map& v) {
    v.clear();
    TRY(r.begin_object("a map"));
    std::string_view key;
    while (TRY(r.next_key(key))) {
      auto [it, inserted] = v.try_emplace(std::string(key));
      if (!inserted) return Err{detail::duplicate_field(r, r.key_end(), key)};
      TRY(Codec<T>::read(r, it->second));
    }
    return {};
  }
};

// Maps keyed by integers: each key is the decimal number as a JSON string.
template <class K, class T, class Cmp, class A>
struct Codec<std::map<K, T, Cmp, A>,
             std::enable_if_t<std::is_integral_v<K> && !std::is_same_v<K, bool>>> {
  using Map = std::map<K, T, Cmp, A>;
  static void write(Writer& w, const Map& v) {
    w.begin_object();
    std::string key;
    for (const auto& [k, e] : v) {
      key.clear();
      detail::append_integer(key, k);
      w.key(key);
      Codec<T>::write(w, e);
    }
    w.end_object();
  }
  static Status read(Reader& r, Map& v) {
    v.clear();
    TRY(r.begin_object("a map"));
    std::string_view key;
    while (TRY(r.next_key(key))) {
      K k{};
      if constexpr (std::is_signed_v<K>) {
        int64_t x = 0;
        TRY(detail::read_integer_key(r, key, x, std::numeric_limits<K>::min(),
                                     std::numeric_limits<K>::max(), detail::integer_name<K>()));
        k = static_cast<K>(x);
      } else {
        uint64_t x = 0;
        TRY(detail::read_unsigned_key(r, key, x, std::numeric_limits<K>::max(),
                                      detail::integer_name<K>()));
        k = static_cast<K>(x);
      }
      auto [it, inserted] = v.try_emplace(k);
      if (!inserted) return Err{detail::duplicate_field(r, r.key_end(), key)};
      TRY(Codec<T>::read(r, it->second));
    }
    return {};
  }
};

}  // namespace corvale::json
