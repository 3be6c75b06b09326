// The file-system half of a folder layout: moving a work's folder or file to
// its new place within one library root, and pruning the folders a move left
// empty. These move the user's files, so every step is built not to lose
// or replace anything:
//
//   - paths are relative to the root and walked beneath it (beneath/): no
//     link below the root is followed and no path leaves the root;
//   - nothing standing at the target is ever replaced or merged into: the
//     rename is renameat2(RENAME_NOREPLACE), and where the file system lacks
//     that flag a file moves by linkat then unlinkat and a folder by renaming
//     it onto an empty folder this call has just created exclusively; no
//     other replacing rename is ever made;
//   - across volumes the tree is copied without following links (links are
//     copied as links; FIFOs, sockets and devices refuse the move), checked
//     file by file and in total, and made durable (every file and folder
//     fsynced) before the source is removed; a copy that fails removes
//     exactly what it created and leaves the source alone.
//
//   MoveHooks hooks;
//   hooks.on_phase = [&](MovePhase p) { journal.note(op, p); };
//   auto moved = move_path_no_overwrite(root, "old/Work", "Circle/Work", hooks);
//   if (!moved) record(moved.error().error.display(), moved.error().phase);
//   prune_empty_folders(root, root + "/old");
//
// Blocking: run on the blocking pool. Thread-safe as far as the disk allows;
// two moves of the same paths at once are the caller's to avoid.
#pragma once  // Map: docs/architecture.md#organize

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvale::organize::layout {

enum class FsErrorKind { not_found, already_exists, crosses_volumes, other };

// A failed file-system step: a coded error ("TARGET_EXISTS",
// "SOURCE_MISSING", "COPY_SIZE_MISMATCH") or a platform error (errno).
struct FsError {
  FsErrorKind kind = FsErrorKind::other;
  std::string code;  // set for a coded error
  int os_error = 0;  // set for a platform error
  // What failed, in place of the system's message (a link refused below
  // the root, for one); empty for the system's own text.
  std::string detail;
  // The text the journal stores: the code alone, or the message followed
  // by " (os error N)".
  std::string display() const;
};

// The kind of an errno: ENOENT not found, EEXIST already exists, EXDEV
// crosses volumes, anything else other.
FsErrorKind fs_error_kind(int os_error);

// How far a move got. A caller that keeps a journal records each phase as
// it is entered (on_phase), so an interrupted cross-volume move can be told
// apart from one that never began.
enum class MovePhase {
  checked,         // target absent, source present; nothing touched yet
  renamed,         // moved by a rename: done
  copying,         // a cross-volume copy began; the target may hold a part of it
  copied,          // the copy is complete, verified and durable; the source is whole
  source_removed,  // the source is gone: done
};

#ifdef CORVALE_LAYOUT_FAULTS
// Fault points, compiled only into test and benchmark builds.
struct MoveFaults {
  // Called before every step with its name ("rename", "copy <rel>",
  // "measure", "sync", "remove <rel>", where <rel> is root-relative); a
  // non-zero return fails that step with that errno. A test may change the
  // disk here (create the target between the check and the rename).
  std::function<int(std::string_view step)> before_step;
  // Called after every step that succeeded.
  std::function<void(std::string_view step)> after_step;
  bool force_cross_volume = false;  // the rename fails with EXDEV
  bool no_noreplace_flag = false;   // renameat2 RENAME_NOREPLACE fails with EINVAL
  bool short_writes = false;        // each write of a copy takes at most half the bytes asked
  bool size_mismatch = false;       // the copy measures one byte more than the source
};
#endif

// Who an entry on disk is, as statx sees it without following a link: a
// rename keeps it, a copy makes a new device/inode pair. The birth time
// tells a reused inode number from the entry that had it before, where the
// file system records one.
struct EntryIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  unsigned type = 0;  // the S_IFMT bits of the mode
  uint64_t size = 0;
  uint64_t birth_ns = 0;  // 0: not known
  friend bool operator==(const EntryIdentity&, const EntryIdentity&) = default;
};

// The identity of the entry `name` of the folder `dir_fd` (not followed);
// none, with errno set, when it cannot be read.
std::optional<EntryIdentity> entry_identity_at(int dir_fd, const char* name);

// The same entry: device, inode and type equal, and the birth times where
// both are known (a file being copied grows after its identity was taken).
bool same_entry(const EntryIdentity& a, const EntryIdentity& b);

struct MoveHooks {
  // Called as the move enters each phase after `checked`, before the
  // phase's work: copying before the first byte, copied before the source
  // is touched, and renamed or source_removed once done.
  std::function<void(MovePhase)> on_phase;
  // Called once a cross-volume copy has created the move's own target (the
  // top entry, still empty), before anything is copied into it: a journal
  // can then tell its own partial copy from anything else at the target.
  std::function<void(const EntryIdentity&)> on_target_created;
#ifdef CORVALE_LAYOUT_FAULTS
  MoveFaults faults;
#endif
};

struct MoveFailure {
  FsError error;
  // The last phase entered: checked when nothing was moved or copied,
  // copying when a copy failed (and was removed), copied when the source
  // could not be removed after a good copy (the whole copy is at the target).
  MovePhase phase = MovePhase::checked;
  // Parent folders of the target this move created (they stay).
  std::vector<std::string> created_parents;
};

struct MoveDone {
  MovePhase phase = MovePhase::renamed;  // renamed or source_removed
  std::vector<std::string> created_parents;
};

// Moves `from` to `to`, both plain paths relative to `root`:
//   1. anything at `to`, a dangling link included: "TARGET_EXISTS";
//   2. `from` missing, or a dangling link: "SOURCE_MISSING";
//   3. the missing parents of `to` created (mkdir_beneath);
//   4. the no-replace rename (or its fallback); EEXIST: "TARGET_EXISTS";
//   5. across volumes: the copy, both trees measured ("COPY_SIZE_MISMATCH"
//      when they differ: the copy removed, the source whole), everything
//      fsynced, then the source removed without following a link.
// A link as a component of either path, or a path that is not plain, fails
// before anything changes. Moving a folder into itself fails with EINVAL.
Result<MoveDone, MoveFailure> move_path_no_overwrite(const std::string& root, std::string_view from,
                                                     std::string_view to, const MoveHooks& hooks = {});

// The total byte size of the tree at `rel` beneath the root, by entry and
// without following links: files count their length, links the length of
// their own text, folders nothing.
Result<uint64_t, FsError> path_tree_size(const std::string& root, std::string_view rel);

// Removes the folders that a move left empty, from `start` (a folder path,
// absolute) up towards `root`: only folders strictly inside the root (whole
// components, names exact, so ".../Music2/x" is not inside ".../Music"),
// never through a link; a folder that holds any entry, a hidden file such
// as ".DS_Store" included, stays. Stops at the first folder that keeps
// anything or cannot be removed; never fails and never removes the root.
void prune_empty_folders(const std::string& root, const std::string& start);

}  // namespace corvale::organize::layout
