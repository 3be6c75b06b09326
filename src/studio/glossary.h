// Glossary terms: the fixed translations of names and phrases, by scope
// ('global', 'circle': every work of one organization, 'work': one work)
// and target language, and the writes the studio makes to them.
//
// glossary: the terms that apply to a project: its language's work terms
// of its work, circle terms of its work's organization (none without one)
// and global terms, work terms first, then circle, then global, each group
// by source in byte order. PROJECT_MISSING when the project (joined with
// its work) does not exist. One read lease ("corvale::studio::glossary").
//
// upsert_term: the scope must be exactly "global", "work" or "circle"
// (INVALID_SCOPE); source and target are trimmed of Unicode White_Space and
// must be 1 to 100 characters, the untrimmed note at most 400
// (INVALID_TERM); both checks run before the writer is asked. Then one
// write transaction: the project (PROJECT_MISSING), the owner (the work; the
// work's organization, NO_CIRCLE without one; 0 for global), an insert that
// on a known (scope, owner, language, source) keeps the row and its id and
// takes the new target and note, and the id read back.
//
// delete_term: deletes the row with the id, whatever it was.
//
// seed_glossary: one write transaction: every distinct name credited on the
// project's work and the work's organization's name become work terms that
// translate to themselves with the note "credit", unless a work term of that
// source exists already (or the table refuses the name: empty or over 128
// characters); the number added.
//
//   auto terms = co_await studio::glossary(storage, project_id);
//   auto id = co_await upsert_term(storage, TermInput{project_id, "work", " Alice ", "Alice", ""});
#pragma once

#include <sqlite3.h>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::studio {

struct GlossaryTerm {
  int64_t id = 0;
  std::string scope;  // "global", "work" or "circle"
  int64_t scope_id = 0;
  std::string target_lang;
  std::string source;
  std::string target;
  std::string note;

  friend bool operator==(const GlossaryTerm&, const GlossaryTerm&) = default;
};
CORVALE_JSON_RECORD(GlossaryTerm, "GlossaryTerm", CORVALE_FIELD(id), CORVALE_FIELD(scope),
                    CORVALE_FIELD(scope_id), CORVALE_FIELD(target_lang), CORVALE_FIELD(source),
                    CORVALE_FIELD(target), CORVALE_FIELD(note));

inline constexpr size_t kTermLimit = 100;      // source and target, trimmed
inline constexpr size_t kTermNoteLimit = 400;  // note, as sent

struct TermInput {
  int64_t project_id = 0;
  std::string scope;
  std::string source;
  std::string target;
  std::string note;
};

// The terms of project `project_id` on the caller's connection.
Result<std::vector<GlossaryTerm>, storage::StorageError> read_glossary(sqlite3* db,
                                                                       int64_t project_id);

asio::awaitable<Result<std::vector<GlossaryTerm>, storage::StorageError>> glossary(
    storage::Storage storage, int64_t project_id);

// The input with source and target trimmed, or INVALID_SCOPE / INVALID_TERM.
Result<TermInput, storage::StorageError> checked_term(TermInput input);

// The write of upsert_term inside the caller's transaction, for a checked
// input: the term's id.
Result<int64_t, storage::StorageError> write_term(sqlite3* db, const TermInput& term);

asio::awaitable<Result<int64_t, storage::StorageError>> upsert_term(storage::Storage storage,
                                                                    TermInput input);

asio::awaitable<Result<void, storage::StorageError>> delete_term(storage::Storage storage,
                                                                 int64_t term_id);

// The write of seed_glossary inside the caller's transaction.
Result<int64_t, storage::StorageError> write_seed_terms(sqlite3* db, int64_t project_id);

asio::awaitable<Result<int64_t, storage::StorageError>> seed_glossary(storage::Storage storage,
                                                                      int64_t project_id);

}  // namespace corvale::studio
