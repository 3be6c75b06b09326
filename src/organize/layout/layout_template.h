// Layout templates: a text such as "{circle}/{code} {title}" that names the
// folder a work's files move into. This header checks a template, renders it
// for one work into a relative path of safe folder names, and finds a free
// numbered name for a path that is taken.
//
//   if (auto bad = check_layout_template(tpl)) return coded(template_error_code(*bad));
//   std::string target = render_layout_path(tpl, work);  // "" when nothing rendered
//   std::string dest = unique_target_path(target, is_taken);
//
// Tokens: {code} {circle} {title} {cv} (first voice actor) {cvs} (first four
// voice actors joined with "、") {genre} {year} {lang}. "/" and "\" in the
// template separate folder levels; values are inserted after the split, so a
// "/" in a value never makes a level of its own. Folder names come from
// outside (store titles, tags, folder names): every rendered name is
// sanitised, and none is empty, ".", "..", or holds a separator or a
// control character. The names also stay valid on Windows, since libraries
// are shared with other systems.
//
// Paths here are relative, names joined by '/'. Everything is pure and
// thread-safe except what the caller's is_taken test does.
#pragma once  // Map: docs/architecture.md#organize

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "organize/layout/layout_work.h"

namespace corvale::organize::layout {

// The reasons a template is refused, in the order they are tested.
enum class TemplateError {
  length,       // empty, or more than 200 characters after trimming
  needs_title,  // neither {title} nor {code}
  path,         // "..", a leading separator, or ":"
  token,        // a brace that is not part of a known token
};
// The interface code: "TEMPLATE_LENGTH", "TEMPLATE_NEEDS_TITLE",
// "TEMPLATE_PATH", "TEMPLATE_TOKEN".
std::string_view template_error_code(TemplateError error);

inline constexpr size_t kMaxTemplateChars = 200;
inline constexpr size_t kMaxFolderNameChars = 96;
inline constexpr size_t kMaxCastNames = 4;
inline constexpr int kMaxNumberedName = 9999;
// The longest extension, with its dot, that a number goes in front of.
inline constexpr size_t kMaxNumberedExtensionChars = 6;
// The bytes of the longest number unique_target_path adds: " (9999)".
inline constexpr size_t kNumberedNameBytes = 7;

// The first failing test of the template, or none. Lengths are counted in
// Unicode scalar values after trimming White_Space.
std::optional<TemplateError> check_layout_template(std::string_view tpl);

// The title without bracketed cast notes ("タイトル (CV:山田)") and, when a
// non-empty code is given, without every occurrence of the code's exact
// text; white space collapsed to single spaces.
std::string clean_layout_title(std::string_view title, std::optional<std::string_view> code);

// One folder name made safe: NFC; the quotation mark, "*", "/", "\", ":",
// "<", ">", "?" and "|" replaced by their full-width forms (U+201D for the
// quotation mark); control characters (U+0000..U+001F, U+007F..U+009F) by a
// space; white space collapsed; white space and dots trimmed from both ends;
// cut to 96 characters (and trimmed again); a name whose part before its
// first dot is a reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9,
// any case) gets "_" in front; then, when longer than 248 bytes (the file
// system's 255 less room for a number), shortened by fit_file_name. May
// be empty.
std::string sanitize_path_segment(std::string_view name);

// The template rendered for the work: the relative path of its non-empty
// folder names joined by '/', or "" when every level rendered empty. A level
// whose tokens all rendered empty, and that holds nothing else, becomes
// "_Unsorted". Never fails.
std::string render_layout_path(std::string_view tpl, const LayoutWork& work);

// `path` when is_taken(path) is false; else the first of "name (2)" ..
// "name (9999)" for the last name that is not taken (the number goes before
// an extension of at most 6 characters with its dot: "a (2).mp3", but
// "a.longext (2)"; a numbered name past the file system's limit is
// shortened by fit_file_name); else `path` unchanged, which the caller must
// test again.
std::string unique_target_path(const std::string& path,
                               const std::function<bool(const std::string&)>& is_taken);

}  // namespace corvale::organize::layout
