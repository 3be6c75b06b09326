// check_scanned_stamp against the file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/await_task.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "worker/supervisor/scanned_stamp.h"

namespace corvale::worker {
namespace {

// Builds a lease whose size and time match the path as it stands now, so a test starts from a
// current stamp. lstat describes a symbolic link itself, not its target.
jobs::JobLease lease_for(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  jobs::JobLease lease;
  lease.path = path;
  lease.byte_size = st.st_size;
  // The LL factor keeps the sum in 64 bits: 1'000'000 s and 5 ns become 1'000'000'000'000'005.
  lease.mtime_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
  return lease;
}

std::string check(const jobs::JobLease& lease) {
  auto r = testing::await_on_runtime(check_scanned_stamp(lease));
  return r.ok() ? "ok" : to_string(r.error());
}

TEST(ScannedStamp, TellsAChangedFileFromAGoneOne) {
  testing::TempDir dir;
  const std::string path = dir / "track.flac";
  testing::write_file(path, "abcd");
  jobs::JobLease lease = lease_for(path);
  EXPECT_EQ(check(lease), "ok");

  // Touched: same size, another modification time.
  timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 5}};
  // UTIME_OMIT leaves the access time alone; only the second entry, the modification time,
  // changes. The lease keeps the old stamp.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(check(lease), "worker protocol: file_changed: scanned stamp no longer current");
  // Another size at the recorded time.
  jobs::JobLease resized = lease_for(path);
  // The new lease has the file's current time, so only the size, 5 against 4, can cause the
  // refusal.
  resized.byte_size += 1;
  EXPECT_EQ(check(resized), "worker protocol: file_changed: scanned stamp no longer current");

  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_EQ(check(lease), "worker protocol: file_changed: filesystem error at " + path +
                              ": No such file or directory");
}

TEST(ScannedStamp, OnlyARegularFileCounts) {
  testing::TempDir dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string target = dir / "real";
  testing::write_file(target, "x");
  const std::string link = dir / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // Each lease is stamped from the path itself, so size and time agree and only the file type is
  // left to refuse.
  for (const std::string& path : {fifo, link, dir.path()}) {
    jobs::JobLease lease = lease_for(path);
    EXPECT_EQ(check(lease),
              "worker protocol: file_changed: not a regular file, or a symbolic link: " + path);
  }
}

}  // namespace
}  // namespace corvale::worker
