// One page of a "catalog.link" run without the catalogue: which files of
// the page name the job's code, the sightings to store for each, the page's
// folder title and the entries of the page's link batch. Pure; the run
// (link_stage.h) writes what it decides.
//
//   LinkPage page{.code_work = work};
//   for (const PendingLinkRow& row : rows) {
//     auto plan = TRY(plan_link_row(row, code, page));
//     if (!plan) continue;                         // names another code or none
//     ... store plan->candidates ...
//     if (plan->entry) page.batch.push_back(*plan->entry);
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "catalog/product_candidates.h"
#include "catalog/work_identity.h"
#include "catalog/work_title.h"
#include "jobs/catalog_link/pending_link_reads.h"
#include "storage/storage_error.h"

namespace corvale::jobs {

// Most sightings one path may yield.
inline constexpr size_t kMaxPathCandidates = 128;

// Rule message of a path with more sightings than that.
inline constexpr std::string_view kExcessivePathEvidence = "excessive path evidence";

// What a page has gathered so far.
struct LinkPage {
  std::optional<int64_t> code_work;  // the code's work, looked up once per page
  catalog::CleanedTitle title;       // the first folder title found on the page
  std::vector<catalog::LinkEntry> batch;
};

// The outcome of one matching file.
struct LinkRowPlan {
  std::vector<catalog::CandidateRow> candidates;  // to store for the row's media item
  std::optional<catalog::LinkEntry> entry;        // none: it stays in another code's work
};

// The files a run reads for `payload`'s code: those below the work's folder
// (the outermost folder on the job's file's path whose path agrees on the
// code) and those of `code_work`. The whole root when no folder there
// agrees, or when the root's own path names any code (every file of the
// root may then name it), or when a path does not decode (the page's rows
// then report it). Files that name the code outside the work's folder are
// read once the probe has put them into the code's work.
LinkScope link_scope(const LinkPayload& payload, std::optional<int64_t> code_work);

// Plans `row`. None when the file's path does not agree on `code` byte for
// byte. Sets page.title from the file's folders while it has neither title
// nor circle; never touches page.batch.
//
// The entry: the job's image becomes "cover" unless it is already in a work
// (not a folder work) as "cover" or "bonus"; an audio file becomes "track"
// with its stored number, else the number its file name starts with, and
// the disc of its disc folder (catalog::path_disc_number). The number is
// never dropped: copies in variant folders and discs numbered alike carry
// different numbering keys (catalog::track_numbering_key), which
// validate_link_batch lets share a number. An AppleDouble companion
// (scan::is_apple_double_path) gets no entry.
//
// Errors (invalid configuration, text after "invalid storage
// configuration: "): "invalid scan configuration: " + the path error for a
// blob that does not decode or a relative path that is not plain (empty,
// absolute, an empty or ".." component, a NUL), and kExcessivePathEvidence
// for a matching path of more than kMaxPathCandidates sightings.
Result<std::optional<LinkRowPlan>, storage::StorageError> plan_link_row(const PendingLinkRow& row,
                                                                        std::string_view code,
                                                                        LinkPage& page);

}  // namespace corvale::jobs
