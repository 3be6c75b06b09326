// Fixtures of the organizer command tests: a catalogue in a temporary
// folder, a desktop state on a manual clock whose progress deliveries a
// recording sink keeps, calls through the dispatcher that note how often
// progress had been published when the answer came, and writers of works,
// media items, evidence rows and tags.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/organizer/organizer_commands.h"
#include "roots_test_support.h"

namespace corvale::commands::testing {

struct OrganizerFixture {
  // `storage_clock` times the write budgets; the default never moves, so
  // no budget runs out however slow the build runs.
  explicit OrganizerFixture(std::shared_ptr<const Clock> storage_clock = nullptr)
      : storage(open_test_storage(dir, storage_clock ? std::move(storage_clock)
                                                     : std::make_shared<ManualClock>())) {}

  TempDir dir;
  storage::Storage storage;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
  ManualScheduler scheduler;
  // The generation of every progress record the sink received.
  std::shared_ptr<std::mutex> sink_mu = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<uint64_t>> delivered = std::make_shared<std::vector<uint64_t>>();
  DesktopState state = make_state();
  std::shared_ptr<ManagedObjects> objects = [this] {
    auto o = std::make_shared<ManagedObjects>();
    manage_desktop_state(*o, std::make_shared<DesktopState>(state));
    return o;
  }();
  // Progress publications counted when the last answer arrived.
  uint64_t published_at_answer = 0;

  DesktopState make_state() {
    DesktopStateOptions options;
    options.clock = clock;
    options.schedule = scheduler.scheduler();
    auto s = new_desktop_state(storage, dir.path() / "data" / "preview-cache", std::move(options));
    if (!s) throw std::runtime_error(s.error());
    set_progress_sink(*s, [mu = sink_mu, out = delivered](const records::LibraryProgress& p) {
      std::lock_guard lock(*mu);
      out->push_back(p.generation);
    });
    return std::move(s).value();
  }

  // "ok <json>" or "err <text>"; `args` is the JSON object's text. The
  // clock moves a second first, so that every publication is delivered at
  // once instead of being held for the throttle's window.
  std::string call(const std::string& name, const std::string& args) {
    using namespace std::chrono_literals;
    clock->advance(1s);
    std::promise<CommandResult> answered;
    CommandRequest r;
    r.name = name;
    r.args = json::parse(args).value();
    r.responder = Responder([&](CommandResult result) {
      published_at_answer = published();
      answered.set_value(std::move(result));
    });
    r.context.objects = objects;
    EXPECT_TRUE(dispatch_command(family_registry<register_organizer_commands>(), std::move(r)));
    auto future = answered.get_future();
    if (future.wait_for(60s) != std::future_status::ready) return "timeout";
    CommandResult result = future.get();
    return result ? "ok " + result->text : "err " + result.error().text();
  }

  uint64_t published() const { return state.library_generation->load(); }
  size_t deliveries() const {
    std::lock_guard lock(*sink_mu);
    return delivered->size();
  }

  int64_t value(const std::string& sql) { return query_int(storage, sql); }
  // One text, or "<none>" when the query has no row or a NULL.
  std::string text(const std::string& sql) {
    auto r = storage::write_transaction(
                 storage,
                 [sql](sqlite3* db) -> Result<std::string, storage::StorageError> {
                   sqlite3_stmt* st = nullptr;
                   if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
                     throw std::runtime_error(sqlite3_errmsg(db));
                   std::string v = "<none>";
                   if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr)
                     v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                   sqlite3_finalize(st);
                   return v;
                 },
                 corvale::testing::kFixtureWriteBudget)
                 .wait();
    if (!r) throw std::runtime_error("text: " + storage::to_string(r.error()));
    return *r;
  }

  int64_t work(const std::string& title = "W") { return insert_work(storage, title); }
  // A work with `media` media items.
  int64_t work_with_media(int media, const std::string& title = "W") {
    const int64_t id = work(title);
    for (int i = 0; i < media; ++i) insert_media(storage, id);
    return id;
  }

  // An evidence row of the work; its id.
  int64_t evidence(int64_t work_id, const std::string& field, const std::string& shown,
                   const std::string& key, const std::string& status = "suggested",
                   const std::string& source = "ocr", int confidence = 6500,
                   const std::string& detail = "") {
    exec_write(storage,
               "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,"
               "status,detail,updated_ms) VALUES(" +
                   std::to_string(work_id) + ",'" + field + "','" + shown + "','" + key + "','" +
                   source + "'," + std::to_string(confidence) + ",'" + status + "','" + detail +
                   "',1)");
    return value("SELECT max(id) FROM work_evidence");
  }

  int64_t tag(const std::string& ns, const std::string& key, const std::string& shown) {
    exec_write(storage, "INSERT INTO tag(namespace,canonical_key,display_name) VALUES('" + ns +
                            "','" + key + "','" + shown + "')");
    return value("SELECT max(id) FROM tag");
  }

  // The field's rows of the work as "value|key|source|confidence|status|detail", by id.
  std::vector<std::string> rows(int64_t work_id, const std::string& field) {
    std::vector<std::string> out;
    const int64_t n = value("SELECT count(*) FROM work_evidence WHERE work_id=" +
                            std::to_string(work_id) + " AND field='" + field + "'");
    for (int64_t i = 0; i < n; ++i)
      out.push_back(text("SELECT value||'|'||value_key||'|'||source||'|'||confidence_bp||'|'||"
                         "status||'|'||detail FROM work_evidence WHERE work_id=" +
                         std::to_string(work_id) + " AND field='" + field +
                         "' ORDER BY id LIMIT 1 OFFSET " + std::to_string(i)));
    return out;
  }

  // The work's credited names in `role`, sorted, joined by ",".
  std::string credits(int64_t work_id, const std::string& role) {
    return text("SELECT coalesce(group_concat(name,','),'') FROM (SELECT c.name FROM work_credit "
                "wc JOIN contributor c ON c.id=wc.contributor_id WHERE wc.work_id=" +
                std::to_string(work_id) + " AND wc.role='" + role + "' ORDER BY c.name)");
  }
  std::string circle(int64_t work_id) {
    return text("SELECT o.name FROM work w JOIN organization o ON o.id=w.organization_id WHERE "
                "w.id=" +
                std::to_string(work_id));
  }
  // Sum of the revisions of the work's media items.
  int64_t revisions(int64_t work_id) {
    return value("SELECT coalesce(sum(revision),0) FROM media_item WHERE work_id=" +
                 std::to_string(work_id));
  }
  // Accepted manual_tag rows of the work for tag (namespace, key).
  int64_t tagged(int64_t work_id, const std::string& ns, const std::string& key) {
    return value(
        "SELECT count(*) FROM manual_tag mt JOIN media_item m ON m.id=mt.media_id JOIN tag t ON "
        "t.id=mt.tag_id WHERE mt.accepted=1 AND m.work_id=" +
        std::to_string(work_id) + " AND t.namespace='" + ns + "' AND t.canonical_key='" + key +
        "'");
  }
};

inline std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// `piece` written `n` times.
inline std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// The ids as a JSON array.
inline std::string id_list(const std::vector<int64_t>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
  return out + "]";
}

}  // namespace corvale::commands::testing
