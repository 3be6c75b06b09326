/*
 * Turns the body of a store answer into a product record or a verdict. parse_store_product drops a
 * byte order mark and parses, read_store_product picks the entry to use, and read_entry fills a
 * DlsiteProduct field by field. The small readers take a possibly null StoreValue and answer
 * nullopt for a missing or odd one, so the result of find can be passed straight in. The list
 * readers append to the record's vectors, drop duplicates and stop at the caps. No state is shared
 * between calls, and the outcome owns copies of its text.
 */
#include "dlsite/product.h"

#include <array>
#include <charconv>
#include <utility>

#include "base/ascii.h"
#include "organize/evidence/evidence.h"
#include "text/unicode.h"

namespace corvale::dlsite {
namespace {

using Kind = StoreValue::Kind;

// The store's creator classifications and the roles they give, in the order
// the object form of a creator list is read.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kRoleKeys{{
    {"voice_by", "voice_actor"},
    {"illust_by", "illustrator"},
    {"scenario_by", "writer"},
    {"music_by", "composer"},
    {"created_by", "other"},
}};
// The same text as in the "created_by" row, so names from that list and from unlisted
// classifications are checked against each other as duplicates.
constexpr std::string_view kOtherRole = "other";

FetchOutcome bad_json() { return FetchOutcome{FetchOutcome::Failed{std::string(kBadJson)}}; }

// The first `max_chars` code points of well-formed UTF-8 text.
std::string_view first_chars(std::string_view text, size_t max_chars) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation
    // Reached only at the first byte of a character, so the cut never splits one: "éa" cut to 1
    // character keeps both bytes of the é.
    if (count == max_chars) return text.substr(0, i);
    ++count;
  }
  return text;
}

// A number as written, or a trimmed string with something left.
std::optional<std::string_view> scalar_text(const StoreValue* value) {
  // The answer is a view into the value's own text and is good only while the parsed answer lives;
  // whoever keeps it must copy it.
  if (value == nullptr) return std::nullopt;
  if (value->kind == Kind::Number) return std::string_view(value->text);
  if (value->kind != Kind::String) return std::nullopt;
  std::string_view trimmed = text::trim_white_space(std::string_view(value->text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool is_id_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '_';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer with an optional sign, within the signed 64-bit range.
std::optional<int64_t> decimal_integer(std::string_view text) {
  // std::from_chars reads a leading minus but no plus, so the plus is taken off here. The check
  // after it stops "+-5" from reading as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  int64_t v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  // The number must use up the whole text: "18+" stops at the plus and is refused, as are empty
  // text and a value beyond 64 bits.
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return v;
}

// Only the first ten characters count, so a time after the date is ignored: "2020/01/02 10:00"
// gives "2020-01-02".
std::optional<std::string> release_date(const StoreValue* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  std::string date(first_chars(text::trim_white_space(std::string_view(value->text)), 10));
  for (char& c : date)
    if (c == '/') c = '-';
  // This counts bytes where the cut counted characters, so ten characters with a non-ASCII one
  // among them are too long here. A shorter text whose bytes add up to 10 still fails the digit
  // check below.
  if (date.size() != 10) return std::nullopt;
  for (size_t i = 0; i < date.size(); ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? date[i] != '-' : !is_digit(date[i])) return std::nullopt;
  }
  return date;
}

// A category from 1 to 3 wins; anything else falls through to the label, so category 0 with the
// label "R18" gives 3.
std::optional<int64_t> age_category(const StoreValue* category, const StoreValue* label) {
  std::optional<int64_t> n;
  if (category != nullptr && category->kind == Kind::Number && category->integral)
    n = decimal_integer(category->text);
  else if (category != nullptr && category->is_string())
    n = decimal_integer(text::trim_white_space(std::string_view(category->text)));
  if (n && *n >= 1 && *n <= 3) return n;

  if (label == nullptr || !label->is_string()) return std::nullopt;
  const std::string key = ascii_lower(text::trim_white_space(std::string_view(label->text)));
  if (key == "all" || key == "general" || key == "all_ages") return 1;
  if (key == "r15" || key == "r-15") return 2;
  if (key == "r18" || key == "r-18" || key == "adult") return 3;
  return std::nullopt;
}

// A list of names kept unique by their name keys, with the keys of the held
// entries computed once.
struct KeyedNames {
  // Filled by the user of the struct: holds only looks, so each name that is kept needs its key
  // added here as well.
  std::vector<std::string> keys;
  bool holds(const std::string& key) const {
    for (const std::string& k : keys)
      if (k == key) return true;
    return false;
  }
};

// Appends creators to the caller's vector, with keys_[i] the name key of out_[i]. The vector must
// be empty when the reader is made and grow only through read, or the duplicate check would pair
// names with wrong or absent keys.
class CreatorReader {
 public:
  explicit CreatorReader(std::vector<records::Creator>& out) : out_(out) {}

  void read(std::string_view role, const StoreValue& element) {
    if (out_.size() >= kMaxCreators) return;
    std::optional<std::string> name;
    std::optional<std::string> id;
    // A bare string is a name without an id; an object needs a usable "name", while its id may be
    // absent. Other kinds leave the name empty and are skipped.
    if (element.is_string()) {
      name = store_name_text(&element);
    } else if (element.is_object()) {
      name = store_name_text(element.find("name"));
      id = store_id_text(element.find("id"));
    }
    if (!name) return;
    std::string key = organize::fold_name_key(*name);
    // Only the same role and the same key make a duplicate, so one name can stand as both writer
    // and composer. The first entry wins: an id that comes only with a later duplicate is dropped.
    for (size_t i = 0; i < out_.size(); ++i)
      if (out_[i].role == role && keys_[i] == key) return;
    out_.push_back(records::Creator{std::string(role), std::move(*name), std::move(id)});
    keys_.push_back(std::move(key));
  }

  void read_all(std::string_view role, const StoreValue& list) {
    for (const StoreValue& element : list.elements) read(role, element);
  }

 private:
  std::vector<records::Creator>& out_;
  std::vector<std::string> keys_;
};

// The match is exact, case included. The role is a view of a string literal in the table, so it
// outlives the element.
std::optional<std::string_view> classification_role(const StoreValue& element) {
  const StoreValue* c = element.find("classification");
  if (c == nullptr || !c->is_string()) return std::nullopt;
  for (const auto& [store_key, role] : kRoleKeys)
    if (c->text == store_key) return role;
  return std::nullopt;
}

// Takes two shapes: an object whose keys are classifications, each with a list, or a flat array
// whose elements carry their own classification. Any other kind adds no creators.
void read_creators(const StoreValue& value, std::vector<records::Creator>& out) {
  CreatorReader reader(out);
  if (value.is_object()) {
    // The table's order, not the answer's, decides who gets in under the cap: 64 distinct voice
    // actors leave no room for an illustrator.
    for (const auto& [store_key, role] : kRoleKeys)
      if (const StoreValue* list = value.find(store_key); list != nullptr && list->is_array())
        reader.read_all(role, *list);
    // Members are held in ascending order of their key's bytes.
    for (const StoreMember& m : value.members) {
      // The listed keys were dealt with above; without this test their names would be entered a
      // second time as "other".
      bool known = false;
      for (const auto& entry : kRoleKeys) known = known || m.key == entry.first;
      if (!known && m.value.is_array()) reader.read_all(kOtherRole, m.value);
    }
  } else if (value.is_array()) {
    for (const StoreValue& element : value.elements)
      reader.read(classification_role(element).value_or(kOtherRole), element);
  }
}

void read_genres(const StoreValue* value, std::vector<std::string>& out) {
  if (value == nullptr || !value->is_array()) return;
  KeyedNames held;
  for (const StoreValue& element : value->elements) {
    if (out.size() >= kMaxGenres) return;
    const StoreValue* name_value = element.is_object() ? element.find("name") : &element;
    if (name_value == nullptr || !name_value->is_string()) continue;
    std::optional<std::string> name = store_name_text(name_value);
    // store_name_text lets through 128 characters but a genre may have only 64; a longer one is
    // skipped, not cut.
    if (!name || text::count_scalars(*name) > kMaxGenreChars) continue;
    std::string key = organize::fold_name_key(*name);
    // Genres that differ only in ways the name key ignores count as one, and the first spelling is
    // kept.
    if (held.holds(key)) continue;
    out.push_back(std::move(*name));
    held.keys.push_back(std::move(key));
  }
}

// Trims and upper-cases before the check because is_store_code does neither: " rj123456" is kept
// as "RJ123456".
void read_translation_code(const StoreValue* value, std::string_view own_code,
                           std::vector<std::string>& out) {
  if (value == nullptr || !value->is_string()) return;
  std::string code(text::trim_white_space(std::string_view(value->text)));
  if (code.empty()) return;
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (!is_store_code(code)) return;
  if (code == own_code || out.size() >= kMaxTranslations) return;
  for (const std::string& held : out)
    if (held == code) return;
  out.push_back(std::move(code));
}

// The original comes first, then the parent, the children and the language editions. This is the
// order of the result and decides which codes are kept when the cap is reached; a code named in
// several places is added once.
void read_translations(const StoreValue& entry, std::string_view own_code,
                       std::vector<std::string>& out) {
  if (const StoreValue* info = entry.find("translation_info"); info != nullptr && info->is_object()) {
    read_translation_code(info->find("original_workno"), own_code, out);
    read_translation_code(info->find("parent_workno"), own_code, out);
    if (const StoreValue* children = info->find("child_worknos");
        children != nullptr && children->is_array())
      for (const StoreValue& child : children->elements) read_translation_code(&child, own_code, out);
  }
  if (const StoreValue* editions = entry.find("language_editions");
      editions != nullptr && editions->is_array())
    for (const StoreValue& edition : editions->elements)
      if (edition.is_object()) read_translation_code(edition.find("workno"), own_code, out);
}

// The element of an array answer that is about `code`.
const StoreValue& choose_entry(const StoreValue& answer, std::string_view code) {
  for (const StoreValue& element : answer.elements) {
    if (!element.is_object() || element.members.empty()) continue;
    const StoreValue* workno = element.find("workno");
    if (workno == nullptr || !workno->is_string()) continue;
    std::string_view trimmed = text::trim_white_space(std::string_view(workno->text));
    if (trimmed.size() == code.size() && ascii_iequals(trimmed, code)) return element;
  }
  // No element names the code, so the first stands in. front() needs a non-empty array, which
  // read_store_product checks before the call.
  return answer.elements.front();
}

FetchOutcome read_entry(const StoreValue& entry, std::string_view code) {
  DlsiteProduct p;
  p.code.assign(code);
  p.title = store_capped_text(entry.find("work_name"), kMaxTitleChars);
  p.title_kana = store_capped_text(entry.find("work_name_kana"), kMaxTitleChars);
  p.circle_name = store_name_text(entry.find("maker_name"));
  p.circle_id = store_id_text(entry.find("maker_id"));
  // Unlike the two creator keys below, the second key is also tried when the first is there but is
  // no valid id.
  if (!p.circle_id) p.circle_id = store_id_text(entry.find("circle_id"));
  p.release_date = release_date(entry.find("regist_date"));
  p.work_type = store_id_text(entry.find("work_type"));
  p.work_type_label = store_capped_text(entry.find("work_type_string"), kMaxLabelChars);
  p.age_category = age_category(entry.find("age_category"), entry.find("age_category_string"));
  // "creaters" is the store's own spelling; "creators" only stands in when
  // it is missing altogether.
  const StoreValue* creators = entry.find("creaters");
  if (creators == nullptr) creators = entry.find("creators");
  if (creators != nullptr) read_creators(*creators, p.creators);
  read_genres(entry.find("genres"), p.genres);
  read_translations(entry, code, p.translations);
  // One of these three is enough; a date, genres or a circle id alone do not make an entry usable.
  if (!p.title && !p.circle_name && p.creators.empty()) return bad_json();
  return FetchOutcome{FetchOutcome::Product{std::move(p)}};
}

}  // namespace

std::optional<std::string> store_id_text(const StoreValue* value) {
  // A number counts only as an integer's digits: a fraction or exponent is
  // no store id.
  if (value != nullptr && value->kind == Kind::Number && !value->integral) return std::nullopt;
  std::optional<std::string_view> t = scalar_text(value);
  // Only the upper limit is tested, since scalar_text has already refused empty strings.
  if (!t || t->size() > kMaxIdBytes) return std::nullopt;
  for (char c : *t)
    if (!is_id_byte(c)) return std::nullopt;
  return std::string(*t);
}

std::optional<std::string> store_name_text(const StoreValue* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  std::string name;
  // Splitting and joining trims and collapses in one pass: "  A   B " becomes "A B". The length is
  // measured afterwards, so padding does not count against the limit.
  for (const std::string& word : text::split_white_space(value->text)) {
    if (!name.empty()) name += ' ';
    name += word;
  }
  const size_t chars = text::count_scalars(name);
  if (chars < 1 || chars > kMaxNameChars) return std::nullopt;
  // The duplicate checks compare keys alone, so names with an empty key would all look the same to
  // them.
  if (organize::fold_name_key(name).empty()) return std::nullopt;
  return name;
}

// Cuts where store_name_text refuses: a title of 600 characters is kept as its first 512.
std::optional<std::string> store_capped_text(const StoreValue* value, size_t max_chars) {
  std::optional<std::string_view> t = scalar_text(value);
  if (!t) return std::nullopt;
  return std::string(first_chars(*t, max_chars));
}

FetchOutcome read_store_product(const StoreValue& answer, std::string_view code) {
  if (answer.is_array()) {
    if (answer.elements.empty()) return FetchOutcome{FetchOutcome::NotFound{}};
    const StoreValue& entry = choose_entry(answer, code);
    if (!entry.is_object()) return bad_json();
    return read_entry(entry, code);
  }
  if (answer.is_object()) {
    if (answer.members.empty()) return FetchOutcome{FetchOutcome::NotFound{}};
    if (answer.find("workno") == nullptr && answer.find("work_name") == nullptr) return bad_json();
    return read_entry(answer, code);
  }
  return bad_json();
}

bool is_store_code(std::string_view code) {
  // The length test also guards the loop below, where substr(2) would throw on a text shorter than
  // two bytes.
  if (code.size() < 8 || code.size() > 12 || code.substr(0, 2) != "RJ") return false;
  for (char c : code.substr(2))
    if (!is_digit(c)) return false;
  return true;
}

FetchOutcome parse_store_product(std::string_view body, std::string_view code) {
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  auto answer = parse_store_json(body);
  if (!answer.ok()) return FetchOutcome{FetchOutcome::Blocked{std::string(kNotJson), false}};
  return read_store_product(*answer, code);
}

}  // namespace corvale::dlsite
