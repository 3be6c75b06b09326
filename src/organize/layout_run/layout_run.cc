/*
 * Applies and undoes layout batches by moving library entries on disk, with a marker written
 * before each move so that a crash can be repaired. For one op, control runs from the marker to
 * the disk move on a blocking task, then to the catalogue paths, the op's state, the pruning of
 * emptied folders and last the marker's removal. Recovery reads the markers left over, compares
 * both ends of each move with the recorded identities, and drops the marker, catches the catalogue
 * up or records a failure. Apply and undo run recovery first and only then read the batch's ops,
 * so they work from repaired states. The marker folder and the op states are what the runs share.
 */
#include "organize/layout_run/layout_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/child_process.h"
#include "beneath/beneath.h"
#include "organize/layout_move/layout_move.h"
#include "organize/layout_run/layout_rewrite.h"
#include "runtime/blocking.h"

namespace corvale::organize::layout {

using storage::StorageError;

namespace {

// Recovery stores these codes as the op's error text, passed along in Examined::text.
constexpr std::string_view kSourceMissingCode = "SOURCE_MISSING";
constexpr std::string_view kTargetExistsCode = "TARGET_EXISTS";

// A marker problem becomes a refusal that ends the whole call instead of failing one op. An apply
// that ends this way leaves the batch "running", which a later apply accepts.
StorageError marker_error(std::string text) {
  return StorageError{storage::Refusal{kLayoutMarkerFailed, std::move(text)}};
}

// Does nothing when no probe is set. move_marked calls it inside a blocking task and the
// coroutines call it from their own context, so the callable must not depend on one thread.
void probe(const RunOptions& options, std::string_view point) {
  if (options.probe) options.probe(point);
}

// "/lib" and "/lib/" both give "/lib/a" for rel "a"; an empty root gives rel unchanged.
std::string join_native(const std::string& root, const std::string& rel) {
  if (root.empty() || root.back() == '/') return root + rel;
  return root + "/" + rel;
}

// Purely textual: "a/b/c" gives "a/b", and a name without a slash gives "".
std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// What stands at a path beneath a root, without following a link.
struct Look {
  // unknown is kept apart from absent because examine treats absence as evidence about the move,
  // while an unreadable place proves nothing and must leave the marker alone.
  enum class State { absent, present, unknown } state = State::absent;
  // Meaningful only when state is present.
  EntryIdentity id;
  std::string error;  // for unknown
  bool present() const { return state == State::present; }
  bool absent() const { return state == State::absent; }
};

// A missing parent folder counts as absent, the same as a missing entry. Any other failure to
// reach or read the entry gives unknown with its reason.
Look look_at(int root_fd, const std::string& rel) {
  Look look;
  auto parent = beneath::open_parent_beneath(root_fd, rel);
  if (!parent) {
    if (parent.error().kind == beneath::BeneathError::Kind::Missing) return look;
    look.state = Look::State::unknown;
    look.error = "cannot reach " + rel;
    return look;
  }
  auto id = entry_identity_at(parent->fd.get(), parent->name.c_str());
  if (!id) {
    if (errno == ENOENT) return look;
    look.state = Look::State::unknown;
    look.error = std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")";
    return look;
  }
  look.state = Look::State::present;
  look.id = *id;
  return look;
}

// Takes the error number as an argument so that a caller can save errno before a cleanup call
// changes it.
std::string os_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Lists through a duplicate descriptor, so closedir leaves the caller's one open. A duplicate
// shares its read offset with the original, hence the rewind before reading. The names are
// gathered up front, so remove_held can delete entries without disturbing a listing in progress.
Result<std::vector<std::string>, std::string> names_in(int dir_fd) {
  const int fd = ::dup(dir_fd);
  if (fd < 0) return Err{os_text(errno)};
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // A failed fdopendir does not take over the descriptor, so it is closed here, and close may
    // overwrite errno.
    const int err = errno;
    ::close(fd);
    return Err{os_text(err)};
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes the entry `vname` of `vdir` where the entry `wname` of `wdir`
// holds the same content: a file of the same size (`partial`: of no more
// bytes, for a copy cut short), a link of the same text, a folder whose
// every entry is held so. Anything not held stays, with the folders that
// lead to it. True when the entry is gone entirely.
Result<bool, std::string> remove_held(int vdir, const std::string& vname, int wdir, const std::string& wname,
                                      bool partial) {
  struct stat v, w;
  if (::fstatat(vdir, vname.c_str(), &v, AT_SYMLINK_NOFOLLOW) != 0) {
    // A victim already gone counts as removed, so recovery can repeat a removal that a crash
    // interrupted.
    if (errno == ENOENT) return true;
    return Err{os_text(errno)};
  }
  if (::fstatat(wdir, wname.c_str(), &w, AT_SYMLINK_NOFOLLOW) != 0) {
    // Without a witness nothing proves that the content exists elsewhere, so the victim stays.
    if (errno == ENOENT) return false;
    return Err{os_text(errno)};
  }
  // Only the type bits are compared; differing permissions do not keep an entry from being held.
  if ((v.st_mode & S_IFMT) != (w.st_mode & S_IFMT)) return false;
  if (S_ISDIR(v.st_mode)) {
    // O_NOFOLLOW makes the open fail if the name has become a link since the fstatat, so the
    // removal does not descend into another tree.
    UniqueFd vf(::openat(vdir, vname.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!vf.valid()) return Err{os_text(errno)};
    UniqueFd wf(::openat(wdir, wname.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!wf.valid()) return Err{os_text(errno)};
    // A copied folder carries its source's bits, which may deny the owner
    // the removal of its entries.
    if ((v.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(vf.get(), (v.st_mode & 07777) | S_IRWXU);
    // One entry that is not held does not stop the loop: the others are still removed, and the
    // folder survives with only what its witness lacks.
    bool all = true;
    for (const std::string& name : TRY(names_in(vf.get()))) {
      const bool gone = TRY(remove_held(vf.get(), name, wf.get(), name, partial));
      all = all && gone;
    }
    ::fsync(vf.get());
    // Returns before the rmdir, which would fail on a folder that still has entries.
    if (!all) return false;
    if (::unlinkat(vdir, vname.c_str(), AT_REMOVEDIR) != 0) return Err{os_text(errno)};
    return true;
  }
  if (S_ISREG(v.st_mode)) {
    // With partial, a 3 MB victim beside a 10 MB witness is held, as a copy that stopped early;
    // without it the sizes must be equal.
    const bool held = partial ? v.st_size <= w.st_size : v.st_size == w.st_size;
    if (!held) return false;
  } else if (S_ISLNK(v.st_mode)) {
    char a[4096], b[4096];
    const ssize_t na = ::readlinkat(vdir, vname.c_str(), a, sizeof a);
    const ssize_t nb = ::readlinkat(wdir, wname.c_str(), b, sizeof b);
    // readlinkat adds no terminating zero, so the lengths are compared first and then exactly that
    // many bytes.
    if (na < 0 || nb < 0 || na != nb || std::memcmp(a, b, static_cast<size_t>(na)) != 0) return false;
  } else {
    // Sockets, pipes and devices are not compared, so they stay, and so do the folders above them.
    return false;
  }
  if (::unlinkat(vdir, vname.c_str(), 0) != 0) return Err{os_text(errno)};
  return true;
}

// remove_held on two root-relative paths; the victim's folder fsynced.
Result<bool, std::string> remove_held_at(int root_fd, const std::string& victim, const std::string& witness,
                                         bool partial) {
  // Both parents are opened before anything is removed. Failing to reach either one is an error,
  // which examine turns into keep.
  auto vp = beneath::open_parent_beneath(root_fd, victim);
  if (!vp) return Err{"cannot reach " + victim};
  auto wp = beneath::open_parent_beneath(root_fd, witness);
  if (!wp) return Err{"cannot reach " + witness};
  auto gone = TRY(remove_held(vp->fd.get(), vp->name, wp->fd.get(), wp->name, partial));
  ::fsync(vp->fd.get());
  return gone;
}

// What recovery found on disk for one marker, and did there.
struct Examined {
  // What recover_in does with each: keep leaves the marker and reports the reason; clear drops the
  // marker without touching the op's state, so the op can run again; finish catches the catalogue
  // up; fail records the op and its batch as "failed". All but keep end with the marker dropped.
  enum class Outcome { keep, clear, finish, fail } outcome = Outcome::keep;
  std::string text;  // keep: why; fail: the code
};

// Decides from what stands at both ends now and from the identities and phase in the marker. The
// order matters: unreadable ends go first, then the cases with an end absent, so the later tests
// can rely on a present target. It also completes or takes back the disk half where the evidence
// allows.
Examined examine(const IntentMarker& m) {
  using O = Examined::Outcome;
  const bool forward = m.direction == RunDirection::apply;
  // A marker holds the op's own from and to in both directions. For an undo of "old/W" to
  // "Circle/W", src is therefore "Circle/W".
  const std::string& src = forward ? m.from : m.to;
  const std::string& dst = forward ? m.to : m.from;
  auto root = beneath::open_root(m.root);
  if (!root) return {O::keep, "the library root cannot be opened"};
  const int root_fd = root->get();
  const Look s = look_at(root_fd, src);
  const Look d = look_at(root_fd, dst);
  if (s.state == Look::State::unknown) return {O::keep, s.error};
  if (d.state == Look::State::unknown) return {O::keep, d.error};
  // The move never took effect, so dropping the marker is enough.
  if (s.present() && d.absent()) return {O::clear, {}};
  if (s.absent() && d.absent()) return {O::fail, std::string(kSourceMissingCode)};
  // The target is present from here on.
  const bool ours_by_rename = same_entry(d.id, m.source);
  // A copy has a new identity, so it can be recognised only by the one recorded when the target
  // was created.
  const bool ours_by_copy = m.target && same_entry(d.id, *m.target);
  if (s.absent()) {
    // A rename keeps the entry's identity, so finding the recorded source at the target shows that
    // the move completed.
    if (ours_by_rename) return {O::finish, {}};
    // The copied phase is required: a target recorded while still copying may be incomplete, so it
    // is not accepted as the finished item.
    if (ours_by_copy && m.phase == MarkerPhase::copied) return {O::finish, {}};
    return {O::fail, std::string(kSourceMissingCode)};
  }
  // Both present.
  const bool source_ours = same_entry(s.id, m.source);
  // Something else now stands at the source's name, so neither end is touched.
  if (!source_ours) return {O::fail, std::string(kTargetExistsCode)};
  if (ours_by_rename && d.id.type == S_IFREG) {
    // The link-then-unlink move of a file system without the no-replace
    // rename: two names of one file; the source name goes.
    auto parent = beneath::open_parent_beneath(root_fd, src);
    if (!parent || ::unlinkat(parent->fd.get(), parent->name.c_str(), 0) != 0)
      return {O::keep, "cannot remove the second name " + src};
    ::fsync(parent->fd.get());
    return {O::finish, {}};
  }
  if (ours_by_copy && m.phase == MarkerPhase::copied) {
    // The whole copy is at the target: the rest of the source goes where
    // the copy holds it.
    auto gone = remove_held_at(root_fd, src, dst, false);
    if (!gone) return {O::keep, gone.error()};
    // What remains of the source includes something the copy does not hold. It stays on disk, and
    // the op fails.
    if (!*gone) return {O::fail, std::string(kTargetExistsCode)};
    return {O::finish, {}};
  }
  // A marker without a target covers a crash after the copying phase was recorded but before the
  // new target's identity was. The roles are the reverse of the case above: the target is the
  // victim and the source the witness, so target entries unknown to the source stay.
  if (m.phase == MarkerPhase::copying && (ours_by_copy || !m.target)) {
    // A copy cut short beside its whole source: take back what it made.
    auto gone = remove_held_at(root_fd, dst, src, true);
    if (!gone) return {O::keep, gone.error()};
    if (!*gone) return {O::fail, std::string(kTargetExistsCode)};
    return {O::clear, {}};
  }
  if (m.phase == MarkerPhase::moving && d.id.type == S_IFDIR) {
    // The empty folder the rename fallback makes before it renames onto it.
    auto parent = beneath::open_parent_beneath(root_fd, dst);
    // AT_REMOVEDIR refuses a folder with anything in it, so a target folder holding files survives
    // and falls through to the failure below.
    if (parent && ::unlinkat(parent->fd.get(), parent->name.c_str(), AT_REMOVEDIR) == 0) {
      ::fsync(parent->fd.get());
      return {O::clear, {}};
    }
  }
  return {O::fail, std::string(kTargetExistsCode)};
}

// Pruning starts at the entry's parent: root "/lib" with rel "W/a" starts at "/lib/W".
void prune_after(const std::string& root, const std::string& rel) {
  prune_empty_folders(root, parent_of(join_native(root, rel)));
}

// A blocking task whose failure (an exception) is the storage error
// "blocking task failed: ...", as a catalogue task's is.
template <class F>
asio::awaitable<Result<std::invoke_result_t<F&>, StorageError>> guarded(F fn) {
  try {
    auto call = runtime::run_blocking(std::move(fn));
    co_return co_await std::move(call);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{StorageError{storage::BlockingTask{e.what()}}};
  }
}

// Prunes as a blocking task; its outcome, a failure included, is ignored.
asio::awaitable<void> prune_quietly(std::string root, std::string rel) {
  auto prune = guarded([root = std::move(root), rel = std::move(rel)] {
    prune_after(root, rel);
    // guarded puts the task's return type inside a Result, so the task hands back a value even
    // though nobody reads it.
    return true;
  });
  (void)co_await std::move(prune);
}

// Each public entry point calls this first, so a marker folder that cannot be opened ends the call
// before any state or file changes.
Result<MarkerFolder, StorageError> marker_folder_of(const RunOptions& options) {
  auto folder = open_marker_folder(options.marker_folder);
  if (!folder) return Err{marker_error(folder.error())};
  return std::move(folder).value();
}

// Where an op's outcome is to be recorded, callers store it before coming here. A marker left
// behind merely gets another look from recovery, while one dropped too early would leave a
// completed move without a trace.
asio::awaitable<Result<void, StorageError>> drop_marker(MarkerFolder folder, int64_t op_id) {
  auto remove = runtime::run_blocking([folder, op_id] { return remove_marker(folder, op_id); });
  auto removed = co_await std::move(remove);
  if (!removed) co_return Err{marker_error(removed.error())};
  co_return Result<void, StorageError>{};
}

// The pruning that follows a marked op's record: the source's parent of a
// file move, the target's parent of any move back. It removes only empty
// folders, so it is run again whenever a crash may have cut it off.
asio::awaitable<void> prune_marked(const IntentMarker& m) {
  const bool forward = m.direction == RunDirection::apply;
  // Matches the pruning in apply, which skips folder moves too, while an undo prunes for both
  // kinds.
  if (forward && m.kind == "move_dir") co_return;
  auto prune = prune_quietly(m.root, forward ? m.from : m.to);
  co_await std::move(prune);
}

// Catches the catalogue up with a move that is complete on disk.
asio::awaitable<Result<void, StorageError>> finish_marked(storage::Storage storage, const IntentMarker& m) {
  // The paths are rewritten before the state is stored. Once the state says "done" or "undone",
  // recovery takes the marker as already recorded and no longer rewrites, so the reverse order
  // could leave old paths in the catalogue after a crash.
  const bool forward = m.direction == RunDirection::apply;
  const bool folder = m.kind == "move_dir";
  auto rewrite = rewrite_paths(storage, m.root_id, forward ? m.from : m.to, forward ? m.to : m.from, folder);
  auto rewritten = co_await std::move(rewrite);
  if (!rewritten) co_return Err{std::move(rewritten).error()};
  auto state = set_op_state(storage, m.op_id, forward ? "done" : "undone", std::nullopt);
  auto stored = co_await std::move(state);
  if (!stored) co_return Err{std::move(stored).error()};
  auto prune = prune_marked(m);
  co_await std::move(prune);
  co_return Result<void, StorageError>{};
}

// Handles the markers one by one and returns at the first storage or marker error. The markers not
// yet dropped stay on disk, so the next call takes up from there.
asio::awaitable<Result<RecoveryReport, StorageError>> recover_in(storage::Storage storage, MarkerFolder folder) {
  auto scan = runtime::run_blocking([folder] { return read_markers(folder); });
  auto scanned = co_await std::move(scan);
  if (!scanned) co_return Err{marker_error(scanned.error())};
  RecoveryReport report;
  report.unreadable = scanned->unreadable;
  for (const IntentMarker& m : scanned->markers) {
    auto read = op_state(storage, m.op_id);
    auto state = co_await std::move(read);
    if (!state) co_return Err{std::move(state).error()};
    bool past = !state->has_value();  // no such op: nothing to catch up
    if (!past) {
      const std::string& s = **state;
      // An apply is unrecorded while its op is still "planned" or "failed"; an undo starts from
      // "done", so it is unrecorded while the op still says that. An op at "undone" is thus past
      // for both directions.
      past = m.direction == RunDirection::apply ? (s != "planned" && s != "failed") : s != "done";
    }
    if (!past) {
      auto look = guarded([m] { return examine(m); });
      auto looked = co_await std::move(look);
      if (!looked) co_return Err{std::move(looked).error()};
      const Examined found = std::move(looked).value();
      switch (found.outcome) {
        case Examined::Outcome::keep:
          // The continue skips the marker's removal below. apply and undo look the op id up in
          // this map and do not move such an op.
          report.kept[m.op_id] = found.text;
          continue;
        case Examined::Outcome::clear:
          ++report.cleared;
          break;
        case Examined::Outcome::finish: {
          auto finish = finish_marked(storage, m);
          auto done = co_await std::move(finish);
          if (!done) co_return Err{std::move(done).error()};
          ++report.finished;
          break;
        }
        case Examined::Outcome::fail: {
          auto op = set_op_state(storage, m.op_id, "failed", found.text);
          auto stored = co_await std::move(op);
          if (!stored) co_return Err{std::move(stored).error()};
          // The batch fails along with its op; apply accepts a "failed" batch, so it can be run
          // again.
          auto batch = set_batch_state(storage, m.batch_id, "failed");
          auto batch_stored = co_await std::move(batch);
          if (!batch_stored) co_return Err{std::move(batch_stored).error()};
          ++report.failed;
          break;
        }
      }
    } else {
      // Recorded before the crash; the pruning after the record may not have run.
      auto prune = prune_marked(m);
      co_await std::move(prune);
      ++report.cleared;
    }
    auto drop = drop_marker(folder, m.op_id);
    auto dropped = co_await std::move(drop);
    if (!dropped) co_return Err{std::move(dropped).error()};
  }
  co_return report;
}

// One op's disk work under its marker.
struct DiskStep {
  bool already_moved = false;
  // Tells apply whether there is a marker to drop; it stays false when the op was found already
  // moved.
  bool marked = false;
  std::optional<MoveFailure> failure;
  std::optional<std::string> marker_failure;  // nothing was moved
};

// Runs inside a blocking task. The marker is a private copy that is written again as the move
// advances, so the one on disk tells examine how far things got. The first write precedes the
// move, because a move without a marker could not be recovered.
DiskStep move_marked(const MarkerFolder& folder, IntentMarker marker, const LayoutOp& op,
                     const RunOptions& options) {
  DiskStep out;
  const bool forward = marker.direction == RunDirection::apply;
  const std::string& src = forward ? op.from : op.to;
  const std::string& dst = forward ? op.to : op.from;
  auto root = beneath::open_root(op.root);
  // When the root cannot be opened the source identity stays unset, and the outcome is left to the
  // move itself.
  if (root) {
    const Look s = look_at(root->get(), src);
    if (forward && s.absent()) {
      // Already moved: the target holds an entry of the op's own kind.
      const Look d = look_at(root->get(), dst);
      // The kind must match: for "move_dir" a plain file at the target does not count as moved,
      // and the op goes on to the real move. A match returns without a marker, and apply continues
      // with the catalogue.
      const unsigned want = op.kind == "move_dir" ? S_IFDIR : S_IFREG;
      if (d.present() && d.id.type == want) {
        out.already_moved = true;
        return out;
      }
    }
    // Taken before anything moves, this is the identity examine later looks for at both ends.
    if (s.present()) marker.source = s.id;
  }
  probe(options, "before marker");
  if (auto written = write_marker(folder, marker); !written) {
    out.marker_failure = written.error();
    return out;
  }
  out.marked = true;
  probe(options, "marker written");

  MoveHooks hooks;
  hooks.on_phase = [&](MovePhase p) {
    if (p == MovePhase::copying) {
      marker.phase = MarkerPhase::copying;
      (void)write_marker(folder, marker);
      probe(options, "phase copying");
    } else if (p == MovePhase::copied) {
      marker.phase = MarkerPhase::copied;
      (void)write_marker(folder, marker);
      probe(options, "phase copied");
    }
  };
  // Recording the new entry's identity at once lets recovery tell this copy from an entry someone
  // else put at the target.
  hooks.on_target_created = [&](const EntryIdentity& id) {
    marker.target = id;
    (void)write_marker(folder, marker);
    probe(options, "target created");
  };
#ifdef CORVALE_LAYOUT_FAULTS
  hooks.faults.before_step = [&](std::string_view step) {
    probe(options, std::string("before ") + std::string(step));
    return 0;
  };
  hooks.faults.after_step = [&](std::string_view step) { probe(options, std::string("after ") + std::string(step)); };
  hooks.faults.force_cross_volume = options.cross_volume && options.cross_volume(op);
#endif
  auto moved = move_path_no_overwrite(op.root, src, dst, hooks);
  // The failure carries the phase it happened in, from which apply and undo decide whether the
  // marker may go.
  if (!moved) out.failure = std::move(moved).error();
  return out;
}

// A missing item and a missing library root can both show up as not found. undo uses this check to
// tell them apart.
bool root_reachable(const std::string& root) {
  struct stat st;
  return ::stat(root.c_str(), &st) == 0;
}

// from and to are copied as the op has them, even for an undo; direction says which end is the
// source. The source identity is filled in by move_marked.
IntentMarker marker_for(int64_t batch_id, const LayoutOp& op, RunDirection direction) {
  IntentMarker m;
  m.batch_id = batch_id;
  m.op_id = op.id;
  m.direction = direction;
  m.kind = op.kind;
  m.root_id = op.root_id;
  m.root = op.root;
  m.from = op.from;
  m.to = op.to;
  return m;
}

}  // namespace

asio::awaitable<Result<RecoveryReport, StorageError>> recover_layout_runs(storage::Storage storage,
                                                                         RunOptions options) {
  auto folder = marker_folder_of(options);
  if (!folder) co_return Err{std::move(folder).error()};
  auto recover = recover_in(std::move(storage), std::move(folder).value());
  co_return co_await std::move(recover);
}

// Stops at the first op that fails, leaving the later ones as they were, and still closes the
// batch and returns its view. A storage or marker error returns at once instead, leaving the batch
// "running". Either way a later call can resume.
asio::awaitable<Result<BatchView, StorageError>> apply(storage::Storage storage, int64_t batch_id,
                                                       RunOptions options) {
  auto opened = marker_folder_of(options);
  if (!opened) co_return Err{std::move(opened).error()};
  const MarkerFolder folder = std::move(opened).value();
  // Covers the markers of the whole folder, not just this batch's, and comes before the states are
  // read, since it may change them.
  auto recover = recover_in(storage, folder);
  auto recovered = co_await std::move(recover);
  if (!recovered) co_return Err{std::move(recovered).error()};

  auto read = batch_state(storage, batch_id);
  auto state = co_await std::move(read);
  if (!state) co_return Err{std::move(state).error()};
  if (!state->has_value()) co_return Err{StorageError{storage::Refusal{kBatchMissing}}};
  const std::string& s = **state;
  // "running" is accepted because an apply cut short leaves it behind, and "failed" so that the
  // batch can be retried.
  if (s != "planned" && s != "running" && s != "failed")
    co_return Err{StorageError{storage::Refusal{kBatchNotPlanned}}};
  auto running = set_batch_state(storage, batch_id, "running");
  if (auto r = co_await std::move(running); !r) co_return Err{std::move(r).error()};

  auto list = ops(storage, batch_id);
  auto steps = co_await std::move(list);
  if (!steps) co_return Err{std::move(steps).error()};
  bool failed = false;
  for (const LayoutOp& op : *steps) {
    // Skips ops already settled, including those recovery has just finished.
    if (op.state != "planned" && op.state != "failed") continue;
    const bool folder_move = op.kind == "move_dir";
    if (auto kept = recovered->kept.find(op.id); kept != recovered->kept.end()) {
      // An earlier move of this op is still unfinished on disk.
      auto mark = set_op_state(storage, op.id, "failed", kept->second);
      if (auto r = co_await std::move(mark); !r) co_return Err{std::move(r).error()};
      failed = true;
      break;
    }
    const IntentMarker marker = marker_for(batch_id, op, RunDirection::apply);
    // folder and options are captured by reference and must outlive the task; the marker and the
    // op travel as copies.
    auto move = guarded([&folder, marker, op, &options] { return move_marked(folder, marker, op, options); });
    auto moved = co_await std::move(move);
    if (!moved) co_return Err{std::move(moved).error()};
    const DiskStep disk = std::move(moved).value();
    if (disk.marker_failure) co_return Err{marker_error(*disk.marker_failure)};
    if (disk.failure) {
      auto mark = set_op_state(storage, op.id, "failed", disk.failure->error.display());
      if (auto r = co_await std::move(mark); !r) co_return Err{std::move(r).error()};
      failed = true;
      // After a complete copy the marker stays: the next run finishes it.
      if (disk.failure->phase != MovePhase::copied) {
        probe(options, "before marker goes");
        auto drop = drop_marker(folder, op.id);
        if (auto r = co_await std::move(drop); !r) co_return Err{std::move(r).error()};
      }
      break;
    }
    // From here the disk is ahead of the catalogue. If this call ends before "done" is stored, a
    // marked op still has its marker, and recovery repeats the rewrite.
    auto rewrite = rewrite_paths(storage, op.root_id, op.from, op.to, folder_move,
                                 [&options] { probe(options, "between rewrite groups"); });
    if (auto r = co_await std::move(rewrite); !r) co_return Err{std::move(r).error()};
    probe(options, "before state write");
    auto done = set_op_state(storage, op.id, "done", std::nullopt);
    if (auto r = co_await std::move(done); !r) co_return Err{std::move(r).error()};
    // The pruning comes before the marker goes, so that recovery can run
    // it again after a crash.
    if (!folder_move) {
      auto prune = prune_quietly(op.root, op.from);
      co_await std::move(prune);
    }
    // An op found already moved wrote no marker, so there is none to drop.
    if (disk.marked) {
      probe(options, "before marker goes");
      auto drop = drop_marker(folder, op.id);
      if (auto r = co_await std::move(drop); !r) co_return Err{std::move(r).error()};
    }
    probe(options, "op done");
  }
  // Also runs after a failed op, because the ops before it may have moved files and split a work.
  auto split = note_split_folder_works(storage, batch_id);
  if (auto r = co_await std::move(split); !r) co_return Err{std::move(r).error()};
  auto end = set_batch_state(storage, batch_id, failed ? "failed" : "done");
  if (auto r = co_await std::move(end); !r) co_return Err{std::move(r).error()};
  auto view = batch(std::move(storage), batch_id);
  co_return co_await std::move(view);
}

// Moves back the ops that are "done" and, unlike apply, carries on after a failure, so one stuck
// item does not hold back the rest. The batch's own state is not checked, and with no "done" op
// the batch simply ends "undone".
asio::awaitable<Result<BatchView, StorageError>> undo(storage::Storage storage, int64_t batch_id,
                                                      RunOptions options) {
  auto opened = marker_folder_of(options);
  if (!opened) co_return Err{std::move(opened).error()};
  const MarkerFolder folder = std::move(opened).value();
  auto recover = recover_in(storage, folder);
  auto recovered = co_await std::move(recover);
  if (!recovered) co_return Err{std::move(recovered).error()};

  auto list = ops(storage, batch_id);
  auto steps = co_await std::move(list);
  if (!steps) co_return Err{std::move(steps).error()};
  // Later ops may build on earlier ones. After "a" to "b" and then "b/x" to "c/x", x must return
  // to "b/x" before "b" goes back to "a", or it would miss the trip.
  std::reverse(steps->begin(), steps->end());
  bool failed = false;
  for (const LayoutOp& op : *steps) {
    if (op.state != "done") continue;
    const bool folder_move = op.kind == "move_dir";
    if (auto kept = recovered->kept.find(op.id); kept != recovered->kept.end()) {
      // The state stays "done" with the reason beside it, so a later undo picks the op up again.
      auto mark = set_op_state(storage, op.id, "done", kept->second);
      if (auto r = co_await std::move(mark); !r) co_return Err{std::move(r).error()};
      failed = true;
      continue;
    }
    const IntentMarker marker = marker_for(batch_id, op, RunDirection::undo);
    auto move = guarded([&folder, marker, op, &options] { return move_marked(folder, marker, op, options); });
    auto moved = co_await std::move(move);
    if (!moved) co_return Err{std::move(moved).error()};
    const DiskStep disk = std::move(moved).value();
    if (disk.marker_failure) co_return Err{marker_error(*disk.marker_failure)};
    if (disk.failure) {
      const FsError& e = disk.failure->error;
      // Only a moved item that is gone is passed over for good. A place
      // that is taken leaves the user's files where the layout put them:
      // the op stays "done" with the reason, the batch ends "failed", and a
      // later undo tries it again once the place is free.
      const bool skip = !failed && disk.failure->phase != MovePhase::copied &&
                        e.kind == FsErrorKind::not_found && root_reachable(op.root);
      // The skip is final, so it needs an undo without failures so far. After "a" to "b" and "b"
      // to "c", a failed return of "c" leaves "b" missing, yet the item still exists and the first
      // op must stay open for a later undo.
      if (skip) {
        auto mark = set_op_state(storage, op.id, "skipped", e.display());
        if (auto r = co_await std::move(mark); !r) co_return Err{std::move(r).error()};
      } else {
        failed = true;
        auto mark = set_op_state(storage, op.id, "done", e.display());
        if (auto r = co_await std::move(mark); !r) co_return Err{std::move(r).error()};
      }
      // After a complete copy the marker stays, so that the next recovery can remove the rest of
      // the source and finish the op.
      if (disk.failure->phase != MovePhase::copied) {
        probe(options, "before marker goes");
        auto drop = drop_marker(folder, op.id);
        if (auto r = co_await std::move(drop); !r) co_return Err{std::move(r).error()};
      }
      continue;
    }
    auto rewrite = rewrite_paths(storage, op.root_id, op.to, op.from, folder_move,
                                 [&options] { probe(options, "between rewrite groups"); });
    if (auto r = co_await std::move(rewrite); !r) co_return Err{std::move(r).error()};
    probe(options, "before state write");
    auto undone = set_op_state(storage, op.id, "undone", std::nullopt);
    if (auto r = co_await std::move(undone); !r) co_return Err{std::move(r).error()};
    // Going back may empty the folder the layout had made, such as "Circle" once "Circle/W" has
    // left it.
    auto prune = prune_quietly(op.root, op.to);
    co_await std::move(prune);
    probe(options, "before marker goes");
    // No check of marked is needed: the already-moved shortcut applies only to apply, and a failed
    // marker write has returned above.
    auto drop = drop_marker(folder, op.id);
    if (auto r = co_await std::move(drop); !r) co_return Err{std::move(r).error()};
    probe(options, "op done");
  }
  auto split = note_split_folder_works(storage, batch_id);
  if (auto r = co_await std::move(split); !r) co_return Err{std::move(r).error()};
  auto end = set_batch_state(storage, batch_id, failed ? "failed" : "undone");
  if (auto r = co_await std::move(end); !r) co_return Err{std::move(r).error()};
  auto view = batch(std::move(storage), batch_id);
  co_return co_await std::move(view);
}

}  // namespace corvale::organize::layout
