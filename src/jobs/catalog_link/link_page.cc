/*
 * Judges files by the product code their paths name, without touching the database. link_scope
 * narrows a run to one folder of the root, given as a range of path keys, before a page is read;
 * plan_link_row then turns each row of the page into sightings and at most one link entry. Both
 * match through path_code_evidence and code_consensus, so folders and files are held to the same
 * rule. The rows of a page must share one LinkPage, which carries the title found so far from row
 * to row.
 */
#include "jobs/catalog_link/link_page.h"

#include <string>
#include <utility>

#include "catalog/natural_order.h"
#include "catalog/product_code.h"
#include "catalog/track_place.h"
#include "jobs/lease/job_path.h"
#include "scan/media_kind.h"
#include "scan/path_blob.h"

namespace corvale::jobs {

using storage::StorageError;

namespace {

StorageError rule_violation(std::string message) {
  return StorageError(storage::InvalidConfiguration{std::move(message)});
}

catalog::LinkEntry entry_of(const PendingLinkRow& row, std::string_view path) {
  catalog::LinkEntry entry;
  entry.media_id = row.media_id;
  if (row.kind == "image") {
    // A role counts only together with a work: "bonus" with a work_id stays "bonus", "bonus"
    // without one becomes "cover".
    const bool keeps_role = row.work_id && (row.role == "cover" || row.role == "bonus");
    entry.role = keeps_role ? row.role : "cover";
    return entry;
  }
  entry.role = "track";
  // The stored number is what the probe read; the link keeps it.
  entry.track_number = row.track_number ? row.track_number : catalog::stem_track_number(path);
  entry.disc_number = catalog::path_disc_number(path);
  entry.numbering = catalog::track_numbering_key(path);
  return entry;
}

}  // namespace

LinkScope link_scope(const LinkPayload& payload, std::optional<int64_t> code_work) {
  LinkScope scope;
  scope.code_work = code_work;
  auto root = scan::decode_path_blob(payload.root_path);
  auto relative = scan::decode_path_blob(payload.relative_path);
  if (!root.ok() || !relative.ok()) return scope;
  if (!catalog::path_code_evidence(std::string_view(*root), std::span<const catalog::OcrLineView>())
           .empty())
    return scope;
  std::string joined = *root;
  if (joined.empty() || joined.back() != '/') joined.push_back('/');
  // Evidence is sought in the full path, but the keys are relative to the root, so the root's part
  // is cut off again. With root "/lib" and file "A/B/x.flac" this is 5; the loop tries "/lib/A",
  // then "/lib/A/B", and a match on the second gives the folder "A/B/".
  const size_t relative_from = joined.size();
  // The folders of the path, outermost first; the file's own name is not one.
  size_t start = 0;
  for (size_t slash = relative->find('/'); slash != std::string::npos;
       slash = relative->find('/', start)) {
    joined.append(*relative, start, slash - start);
    start = slash + 1;
    const std::vector<catalog::CodeCandidate> found = catalog::path_code_evidence(
        std::string_view(joined), std::span<const catalog::OcrLineView>());
    const std::optional<std::string> agreed = catalog::code_consensus(found);
    if (agreed && *agreed == payload.code) {
      // Below the folder: path keys that begin with "<folder>/".
      std::string first = scan::encode_path_blob(joined.substr(relative_from) + "/");
      std::string second = first;
      // The range is half-open: with its last byte raised by one, the upper end sorts after every
      // key that starts with the prefix. A prefix ending in '/' gives an end in '0'.
      second.back() = static_cast<char>(static_cast<unsigned char>(second.back()) + 1);
      scope.folder_keys.emplace(std::move(first), std::move(second));
      return scope;
    }
    joined.push_back('/');
  }
  return scope;
}

Result<std::optional<LinkRowPlan>, StorageError> plan_link_row(const PendingLinkRow& row,
                                                               std::string_view code,
                                                               LinkPage& page) {
  auto path = leased_file_path(row.native_path, row.relative_path);
  if (!path.ok()) return Err{scan::to_storage_error(path.error())};

  std::vector<catalog::CodeCandidate> candidates =
      catalog::path_code_evidence(std::string_view(*path), std::span<const catalog::OcrLineView>());
  const std::optional<std::string> agreed = catalog::code_consensus(candidates);
  // Tested before the cap below, so a path that names another code is passed over, not refused,
  // however many sightings it has.
  if (!agreed || *agreed != code) return std::optional<LinkRowPlan>();
  if (candidates.size() > kMaxPathCandidates)
    return Err{rule_violation(std::string(kExcessivePathEvidence))};

  // Done before the entry is decided, so a file that gets no entry can still supply the title.
  if (!page.title.title && !page.title.circle) page.title = catalog::code_folder_title(*path, code);

  LinkRowPlan plan;
  plan.candidates = TRY(catalog::collect_candidate_rows(std::move(candidates)));
  // An AppleDouble companion an older scan took in is never a track or a
  // cover of the work.
  if ((!row.work_id || row.work_id == page.code_work) && !scan::is_apple_double_path(*path))
    plan.entry = entry_of(row, *path);
  return std::optional<LinkRowPlan>(std::move(plan));
}

}  // namespace corvale::jobs
