/*
 * Warms the works list at start and lets a matching request wait for that read instead of
 * repeating it. The state object is shared through the managed objects: the posted task switches
 * it on and off, and waiters look it up there and block on its condition variable. Services are
 * resolved in one place, so the early read and a later request list with the same builders.
 */
#include "commands/browse/works_read_ahead.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

#include "catalog/cover_albums.h"
#include "catalog/near_duplicates.h"

namespace corvale::commands {

namespace {

// The works grid's page size (ui/src/library/WorksGrid.tsx).
constexpr uint32_t kFirstGridPage = 128;

// Whether the read ahead is running. It counts as running only from the
// moment its blocking task starts, so a call waiting on it never waits for
// a task still queued behind that call on the same pool.
class WorksReadAhead {
 public:
  explicit WorksReadAhead(records::MediaFilter filter) : filter_(std::move(filter)) {}

  const records::MediaFilter& filter() const { return filter_; }

  void set_running(bool running) {
    {
      std::lock_guard lock(mu_);
      running_ = running;
    }
    // The flag changes under the mutex and waiters test it under the same mutex, so a wake-up
    // cannot be missed even though the notify comes after the unlock.
    if (!running) done_.notify_all();
  }

  void wait_while_running() {
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return !running_; });
  }

 private:
  // Never changes after construction, so it is read without the lock.
  const records::MediaFilter filter_;
  std::mutex mu_;
  std::condition_variable done_;
  bool running_ = false;
};

}  // namespace

records::MediaFilter first_grid_filter() {
  records::MediaFilter filter;
  filter.shelf_id = 0;
  return filter;
}

// Fills in a copy, leaving the managed object as it was. Null `objects` gives both defaults, with
// an empty near-duplicate grouper; transcript_cues stays as found.
BrowseServices resolved_browse_services(const ManagedObjects* objects) {
  BrowseServices services;
  if (objects) {
    if (auto found = objects->find<BrowseServices>()) services = *found;
  }
  if (!services.media_filter_sql) {
    catalog::NearDuplicateGrouper grouper;
    if (objects) {
      if (auto near = objects->find<catalog::NearDuplicateService>()) grouper = near->grouper;
    }
    services.media_filter_sql = media_filter_sql_builder(std::move(grouper));
  }
  if (!services.group_cover_albums) {
    services.group_cover_albums = [](const storage::Storage& s) -> Result<void, storage::StorageError> {
      // Drops the pass's own result value to fit the grouper's signature, while a failure still
      // returns through TRY.
      TRY(catalog::group_cover_albums(s));
      return {};
    };
  }
  return services;
}

Result<catalog::WorksPage, storage::StorageError> run_list_works(
    const storage::Storage& storage, const BrowseServices& services,
    const records::MediaFilter& filter, int64_t offset, uint32_t limit) {
  return catalog::list_works(storage, services.group_cover_albums, services.media_filter_sql,
                             filter, offset, limit);
}

// `objects` must not be null here, unlike in the other functions. The state is registered before
// the task is posted, so it can be found by the time the read runs.
std::shared_future<void> read_works_ahead(const std::shared_ptr<ManagedObjects>& objects,
                                          const storage::Storage& storage) {
  auto ahead = std::make_shared<WorksReadAhead>(first_grid_filter());
  objects->manage(ahead);
  auto ended = std::make_shared<std::promise<void>>();
  std::shared_future<void> done = ended->get_future().share();
  // The captured shared pointers and the storage copy keep what the task needs alive after this
  // function has returned.
  storage::post_blocking_task(
      [ahead, ended, storage, services = resolved_browse_services(objects.get())] {
        ahead->set_running(true);
        // An exception leaving the task would skip set_running(false) and leave waiters blocked
        // for good.
        try {
          // A failure leaves nothing kept: the page's own call reads and
          // reports it.
          (void)run_list_works(storage, services, ahead->filter(), 0, kFirstGridPage);
        } catch (...) {
          std::fprintf(stderr, "corvale: reading the first works list ahead failed\n");
        }
        // Cleared before the future is made ready, so whoever waits on the future finds the read
        // no longer running.
        ahead->set_running(false);
        ended->set_value();
      });
  return done;
}

void wait_for_works_read_ahead(const ManagedObjects* objects, const records::MediaFilter& filter) {
  if (!objects) return;
  auto ahead = objects->find<WorksReadAhead>();
  // Only an equal filter waits, since a different list gains nothing from this read.
  if (ahead && ahead->filter() == filter) ahead->wait_while_running();
}

}  // namespace corvale::commands
