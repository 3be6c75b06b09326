// The near-duplicate grouper the browsing commands are handed: which
// fingerprint rows it reads from the catalogue and how their digests count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_ext_test_support.h"

namespace corvale::commands {
namespace {

using testing::CatalogExtFixture;

struct NearFixture : CatalogExtFixture {
  int64_t root = testing::insert_root(storage, folder("lib"));
  int n = 0;

  std::string id(int64_t v) { return std::to_string(v); }
  // A medium whose file carries `digest` (hex) under `algorithm`.
  int64_t add(const std::string& digest, const std::string& algorithm = "phash-video-v1",
              const std::string& state = "present", bool primary = true, int64_t file_rev = 1,
              int64_t fp_rev = 1) {
    const int64_t media = testing::insert_media(storage, std::nullopt);
    // When the file under test is not primary, the medium first gets another file that is, without
    // a fingerprint. The fingerprint then sits on a secondary file of an otherwise ordinary
    // medium.
    if (!primary) testing::insert_file(storage, root, media, "p" + std::to_string(++n));
    const int64_t file =
        testing::insert_file(storage, root, media, "f" + std::to_string(++n), state, primary);
    // The file's revision and the fingerprint's are set separately; a fingerprint with a lower
    // revision than its file stands for content that has since changed.
    testing::exec_write(storage, "UPDATE file_entry SET revision=" + id(file_rev) +
                                     " WHERE id=" + id(file));
    testing::exec_write(storage,
                        "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,"
                        "is_full_file) VALUES(" +
                            id(file) + "," + id(fp_rev) + ",'" + algorithm + "',X'" + digest +
                            "',0)");
    return media;
  }

  // Failures are thrown because googletest's ASSERT macros work only in functions returning void.
  // The lease stays in scope while the grouper reads through its connection.
  catalog::NearDuplicateGroups groups() {
    auto service = near_duplicate_service();
    auto lease = storage::lease_read_connection(storage.read_pool(), "test::near");
    if (!lease) throw std::runtime_error(storage::to_string(lease.error()));
    auto g = service->grouper(lease->connection(), catalog::NearDuplicateOptions{});
    if (!g) throw std::runtime_error(storage::to_string(g.error()));
    return *g;
  }
};

TEST(NearDuplicateService, ReadsCurrentPrimaryPresentPerceptualHashesOnly) {
  NearFixture f;
  // The first six rows share this digest, so one that was read by mistake would show up in the
  // group of `video` and `image`.
  const std::string h = "0123456789ABCDEF";
  const int64_t video = f.add(h);
  const int64_t image = f.add(h, "phash-image-v1");
  f.add(h, "phash-video-v1", "missing");
  f.add(h, "phash-video-v1", "present", /*primary=*/false);
  f.add(h, "phash-video-v1", "present", true, /*file_rev=*/2, /*fp_rev=*/1);
  f.add(h, "oshash-v1");
  // Digests of seven and nine bytes end up with the one of eight zero bytes, so a wrong length
  // counts as zero and is neither padded nor cut to fit.
  const int64_t seven = f.add("01234567890123");
  const int64_t nine = f.add("012345678901234567");
  const int64_t zero = f.add("0000000000000000");
  // The comparison is exact, including the order of the groups and of the ids in them; the group
  // of three comes before the pair.
  EXPECT_EQ(f.groups(), (catalog::NearDuplicateGroups{{seven, nine, zero}, {video, image}}));
}

TEST(NearDuplicateService, NoFingerprintsNoGroups) {
  NearFixture f;
  EXPECT_TRUE(f.groups().empty());
}

}  // namespace
}  // namespace corvale::commands
