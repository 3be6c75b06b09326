/*
 * Renders a folder template for one work in a single pass over its levels, after fixing the title
 * that all levels share. Each level goes from token replacement through white space and edge marks
 * to the sanitiser, and the levels that still have a name are joined with '/'. The renderer
 * doesn't run the template check itself, so a caller that wants bad templates refused checks
 * first. Numbering a taken path is a separate last step, driven by the caller's test. Nothing here
 * keeps state between calls.
 */
#include "organize/layout/layout_template.h"

#include <array>
#include <utility>
#include <vector>

#include "base/file_name_fit.h"
#include "organize/evidence/patterns.h"
#include "text/unicode.h"

namespace corvale::organize::layout {
namespace {

// The tokens in the order they are removed by the check and replaced by
// the rendering.
constexpr std::array<std::string_view, 8> kTokens = {
    "{circle}", "{code}", "{title}", "{cv}", "{cvs}", "{genre}", "{year}", "{lang}",
};

constexpr std::string_view kCastJoiner = "、";
constexpr std::string_view kUnsorted = "_Unsorted";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Every occurrence of `from` in `text` replaced by `to` (`from` not empty).
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The result is built apart from `text`, and the search goes on behind each match, so inserted
  // text is never searched again in the same call. An `i` still at 0 after the loop means no
  // match, because every match moves it past a non-empty `from`.
  std::string out;
  size_t i = 0;
  while (true) {
    size_t at = text.find(from, i);
    if (at == std::string::npos) break;
    out.append(text, i, at - i);
    out.append(to);
    i = at + from.size();
  }
  if (i == 0) return;
  out.append(text, i, std::string::npos);
  text = std::move(out);
}

std::string collapse(std::string_view text) {
  std::string out;
  for (const std::string& word : text::split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string trimmed(std::string_view text) { return std::string(text::trim_white_space(text)); }

// The value of a token for the work, trimmed; empty when absent.
std::string token_value(std::string_view token, const LayoutWork& work, const std::string& title) {
  // An absent value and one of white space alone both come out empty, so the renderer treats them
  // alike.
  auto opt = [](const std::optional<std::string>& v) { return v ? trimmed(*v) : std::string(); };
  if (token == "{circle}") return opt(work.circle);
  if (token == "{code}") return opt(work.code);
  if (token == "{title}") return trimmed(title);
  if (token == "{cv}") return work.voice_actors.empty() ? std::string() : trimmed(work.voice_actors[0]);
  if (token == "{cvs}") {
    std::string joined;
    for (size_t i = 0; i < work.voice_actors.size() && i < kMaxCastNames; ++i) {
      if (i > 0) joined += kCastJoiner;
      joined += work.voice_actors[i];
    }
    return trimmed(joined);
  }
  if (token == "{genre}") return opt(work.genre);
  if (token == "{year}") return opt(work.year);
  // Only "{lang}" is left here, as the renderer passes nothing but entries of kTokens.
  return opt(work.language);
}

// Strips every repetition of `mark` from both ends, then White_Space.
void strip_mark(std::string& segment, std::string_view mark) {
  // Removes separators orphaned by an empty token: "{circle} - {title}" without a circle arrives
  // as "- Rain" and leaves as "Rain".
  std::string_view s = segment;
  while (s.starts_with(mark)) s.remove_prefix(mark.size());
  while (s.ends_with(mark)) s.remove_suffix(mark.size());
  segment = trimmed(s);
}

char32_t replacement_of(char32_t c) {
  switch (c) {
    case U'"': return U'\u201D';
    case U'*': return U'\uFF0A';
    case U'/':
    case U'\\': return U'\uFF0F';
    case U':': return U'\uFF1A';
    case U'<': return U'\uFF1C';
    case U'>': return U'\uFF1E';
    case U'?': return U'\uFF1F';
    case U'|': return U'\uFF5C';
    default: break;
  }
  // Tabs and line breaks fall in this range too; as spaces they are merged by the collapse that
  // follows in sanitize_path_segment.
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return U' ';
  return c;
}

bool white_or_dot(char32_t c) { return c == U'.' || text::is_white_space(c); }

// Expects an upper-case stem. The length test comes first, which keeps index 3 in range and lets
// "COM10" through as an ordinary name.
bool is_reserved_device(std::string_view upper_stem) {
  if (upper_stem == "CON" || upper_stem == "PRN" || upper_stem == "AUX" || upper_stem == "NUL")
    return true;
  return upper_stem.size() == 4 && (upper_stem.starts_with("COM") || upper_stem.starts_with("LPT")) &&
         upper_stem[3] >= '0' && upper_stem[3] <= '9';
}

// Splits a last name into stem and extension the usual way; the extension
// comes back with its dot, or empty when the name has none.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  if (name == "..") return {name, {}};
  size_t dot = name.rfind('.');
  // A leading dot starts no extension, so ".name" stays whole.
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string_view template_error_code(TemplateError error) {
  switch (error) {
    case TemplateError::length: return "TEMPLATE_LENGTH";
    case TemplateError::needs_title: return "TEMPLATE_NEEDS_TITLE";
    case TemplateError::path: return "TEMPLATE_PATH";
    case TemplateError::token: break;
  }
  return "TEMPLATE_TOKEN";
}

std::optional<TemplateError> check_layout_template(std::string_view tpl) {
  std::string_view t = text::trim_white_space(tpl);
  if (t.empty() || text::count_scalars(t) > kMaxTemplateChars) return TemplateError::length;
  if (!contains(t, "{title}") && !contains(t, "{code}")) return TemplateError::needs_title;
  // ".." is refused anywhere, even within a name such as "a..b". Separators are tested only at the
  // front, since further in they divide levels.
  if (contains(t, "..") || t.front() == '/' || t.front() == '\\' || contains(t, ":"))
    return TemplateError::path;
  // With the known tokens cut out, a leftover brace betrays an unknown or broken one: "{title}
  // {foo}" leaves " {foo}".
  std::string rest(t);
  for (std::string_view token : kTokens) replace_all(rest, token, "");
  if (contains(rest, "{") || contains(rest, "}")) return TemplateError::token;
  return std::nullopt;
}

std::string clean_layout_title(std::string_view title, std::optional<std::string_view> code) {
  std::string out = credit_pattern(CreditPattern::cast_suffix).replace_all(title, " ");
  // The code must not be empty here: replace_all would match an empty text at the same place
  // forever. A space takes its place so that the words around it don't run together.
  if (code && !code->empty()) replace_all(out, *code, " ");
  return collapse(out);
}

std::string sanitize_path_segment(std::string_view name) {
  // Working on decoded characters keeps the later cut from splitting a UTF-8 sequence.
  std::u32string chars = text::decode_utf8(text::to_nfc(name));
  for (char32_t& c : chars) c = replacement_of(c);
  chars = text::collapse_white_space(chars);
  std::u32string_view view = chars;
  while (!view.empty() && white_or_dot(view.front())) view.remove_prefix(1);
  while (!view.empty() && white_or_dot(view.back())) view.remove_suffix(1);
  if (view.size() > kMaxFolderNameChars) {
    // The cut may land just behind a space or dot, so the end is trimmed again; the front is
    // already clean.
    view = view.substr(0, kMaxFolderNameChars);
    while (!view.empty() && white_or_dot(view.back())) view.remove_suffix(1);
  }
  std::string out = text::to_utf8(view);
  // The upper-case copy serves the test alone, and the name keeps its case: "con.txt" has the stem
  // "CON" and becomes "_con.txt".
  std::string upper = text::to_upper_full(out);
  std::string_view stem = std::string_view(upper).substr(0, upper.find('.'));
  if (is_reserved_device(stem)) out.insert(0, "_");
  // 96 characters of kana are 288 bytes; room is left for a number.
  return fit_file_name(out, kMaxFileNameBytes - kNumberedNameBytes);
}

std::string render_layout_path(std::string_view tpl, const LayoutWork& work) {
  const bool template_has_code = contains(tpl, "{code}");
  const bool work_has_code = work.code && !text::trim_white_space(*work.code).empty();
  std::optional<std::string_view> code_to_drop;
  // Keeps the code from showing twice: for "{code} {title}", the code "AB12" and the title "AB12
  // Rain" give "AB12 Rain". Without {code} in the template, the title keeps it.
  if (template_has_code && work_has_code) code_to_drop = *work.code;
  std::string title = clean_layout_title(work.title, code_to_drop);
  // A work with no usable title is then named by its code, unless the template already shows the
  // code.
  if (title.empty() && work_has_code && !template_has_code) title = trimmed(*work.code);

  std::string path;
  size_t start = 0;
  // The last level ends at tpl.size(), which sets `start` one past it and ends the loop. A
  // trailing separator gives one more, empty level, which is skipped below.
  while (start <= tpl.size()) {
    size_t end = tpl.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = tpl.size();
    std::string segment(tpl.substr(start, end - start));
    start = end + 1;

    bool filled = false, had_empty = false;
    for (std::string_view token : kTokens) {
      if (!contains(segment, token)) continue;
      std::string value = token_value(token, work, title);
      (value.empty() ? had_empty : filled) = true;
      replace_all(segment, token, value);
    }
    segment = collapse(segment);
    for (std::string_view mark : {std::string_view("-"), std::string_view("_"), std::string_view("・")})
      strip_mark(segment, mark);
    // Must follow strip_mark, which would take the underscore off "_Unsorted". A level whose token
    // had a value that was stripped away, such as "-", isn't renamed but dropped.
    if (segment.empty() && had_empty && !filled) segment = kUnsorted;
    std::string name = sanitize_path_segment(segment);
    // Empty levels vanish, so "a//b" renders as "a/b".
    if (name.empty()) continue;
    if (!path.empty()) path += '/';
    path += name;
  }
  return path;
}

std::string unique_target_path(const std::string& path,
                               const std::function<bool(const std::string&)>& is_taken) {
  if (!is_taken(path)) return path;
  size_t slash = path.rfind('/');
  size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  std::string_view name = std::string_view(path).substr(name_at);
  auto [stem, ext] = split_extension(name);
  // A long tail after a dot is taken as part of the name: "v1.2 Long name" becomes "v1.2 Long name
  // (2)", not "v1 (2).2 Long name".
  const bool number_before_ext = !ext.empty() && text::count_scalars(ext) <= kMaxNumberedExtensionChars;
  for (int n = 2; n <= kMaxNumberedName; ++n) {
    // Only the last name is numbered; the parent folders stay as they are.
    std::string candidate = path.substr(0, name_at);
    std::string number = " (" + std::to_string(n) + ")";
    std::string numbered;
    if (number_before_ext) {
      numbered.append(stem).append(number).append(ext);
    } else {
      numbered.append(name).append(number);
    }
    candidate.append(fit_file_name(numbered));
    if (!is_taken(candidate)) return candidate;
  }
  return path;
}

}  // namespace corvale::organize::layout
