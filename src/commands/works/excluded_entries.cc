/*
 * Turns stored exclusion rows into display entries, keeping two forms of each path apart. The
 * decoded path serves the root comparison and the disk check, while the shown path and name are
 * built from the blob's UTF-16 units. Input order is kept, and it decides which rows inside a root
 * use up the budget.
 */
#include "commands/works/excluded_entries.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "commands/works/entry_attributes.h"
#include "scan/path_blob.h"
#include "scan/paths.h"

namespace corvale::commands {
namespace {

bool inside_any_root(std::string_view path, const RootPathList& roots) {
  return std::any_of(roots.begin(), roots.end(),
                     [&](const auto& root) { return lies_inside(path, root.second); });
}

}  // namespace

bool lies_inside(std::string_view path, std::string_view root) {
  // Whole components keep "/library/A" out of "/lib", which a plain text prefix would accept. The
  // strict size test rules out equal paths and also keeps std::equal from reading past the end of
  // the longer list.
  const auto a = scan::path_components(path);
  const auto b = scan::path_components(root);
  return b.size() < a.size() && std::equal(b.begin(), b.end(), a.begin());
}

std::string display_path(std::string_view path_blob) {
  std::string out;
  out.reserve(path_blob.size());
  // An odd last byte forms no unit and is ignored.
  const size_t count = path_blob.size() / 2;
  const auto unit = [&](size_t k) {
    // Units are stored low byte first: 0x42 0x30 gives 0x3042. The uint8_t casts stop a byte above
    // 0x7F from being sign-extended into the other half.
    return static_cast<char16_t>(static_cast<uint8_t>(path_blob[2 * k]) |
                                 (static_cast<uint8_t>(path_blob[2 * k + 1]) << 8));
  };
  for (size_t k = 0; k < count; ++k) {
    const char16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < count && unit(k + 1) >= 0xDC00 &&
        unit(k + 1) <= 0xDFFF) {
      // Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of k
      // then skips the low half, which would otherwise be shown again as U+FFFD.
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, U'\uFFFD');
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::string display_name(std::string_view shown_path) {
  const auto parts = scan::path_components(shown_path);
  if (parts.empty() || parts.back() == "/" || parts.back() == "..") return std::string(shown_path);
  return std::string(parts.back());
}

std::vector<ExcludedEntry> excluded_entries(std::vector<ExcludedRow> rows,
                                            const RootPathList& roots, int64_t inside_budget) {
  std::vector<ExcludedEntry> entries;
  entries.reserve(rows.size());
  for (ExcludedRow& row : rows) {
    auto decoded = scan::decode_path_blob(row.path_blob);
    if (!decoded) continue;
    const std::string& path = *decoded;
    const bool inside = inside_any_root(path, roots);
    if (inside) {
      // Skips the row instead of ending the loop, because later rows outside the roots must still
      // be listed. With a budget of 2 and rows inside, inside, inside, outside, the third is
      // dropped and the fourth kept.
      if (inside_budget <= 0) continue;
      --inside_budget;
    }
    // The disk is asked with the decoded path; the shown one may hold U+FFFD in place of the real
    // name.
    const EntryAttributes attributes = entry_attributes(read_entry_kind(path));
    std::string shown = display_path(row.path_blob);
    std::string name = display_name(shown);
    entries.push_back(ExcludedEntry{.id = row.id,
                                    .name = std::move(name),
                                    .path = std::move(shown),
                                    .added_ms = row.added_ms,
                                    .is_file = attributes.is_file,
                                    .exists = attributes.exists,
                                    .inside_root = inside});
  }
  return entries;
}

}  // namespace corvale::commands
