#include "jobs/catalog_link/link_page.h"

#include <string>
#include <utility>

#include "catalog/natural_order.h"
#include "catalog/product_code.h"
#include "catalog/track_place.h"
#include "jobs/lease/job_path.h"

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

Result<std::optional<LinkRowPlan>, StorageError> plan_link_row(const PendingLinkRow& row,
                                                               std::string_view code,
                                                               LinkPage& page) {
  auto path = leased_file_path(row.native_path, row.relative_path);
  if (!path.ok()) return Err{scan::to_storage_error(path.error())};

  std::vector<catalog::CodeCandidate> candidates =
      catalog::path_code_evidence(std::string_view(*path), std::span<const catalog::OcrLineView>());
  const std::optional<std::string> agreed = catalog::code_consensus(candidates);
  if (!agreed || *agreed != code) return std::optional<LinkRowPlan>();
  if (candidates.size() > kMaxPathCandidates)
    return Err{rule_violation(std::string(kExcessivePathEvidence))};

  if (!page.title.title && !page.title.circle) page.title = catalog::code_folder_title(*path, code);

  LinkRowPlan plan;
  plan.candidates = TRY(catalog::collect_candidate_rows(std::move(candidates)));
  if (!row.work_id || row.work_id == page.code_work) plan.entry = entry_of(row, *path);
  return std::optional<LinkRowPlan>(std::move(plan));
}

}  // namespace corvale::jobs
