#include "scan/root_registration.h"

#include "base/hash.h"
#include "catalogue_fixture.h"
#include "scan/path_blob.h"
#include "scan/vanish.h"

namespace corvale::scan {
namespace {

using RootRegistrationTest = testing::CatalogueTest;

TEST_F(RootRegistrationTest, FirstScanInsertsTheRoot) {
  auto reg = register_scan_root(storage(), "/music/RJ01");
  ASSERT_TRUE(reg.ok());
  ASSERT_EQ(reg->roots.size(), 1u);
  EXPECT_EQ(reg->roots[0], (ScanRoot{"/music/RJ01", reg->root_id, 1}));
  EXPECT_EQ(query("SELECT count(*) FROM library_root WHERE display_name='RJ01' AND "
                  "path_key=native_path AND last_scan_epoch=1 AND access_state='available'"),
            1);
  auto slash = register_scan_root(storage(), "/");
  ASSERT_TRUE(slash.ok());
  EXPECT_EQ(query("SELECT count(*) FROM library_root WHERE display_name='/'"), 1);
}

TEST_F(RootRegistrationTest, NestedRootsAndSiblings) {
  exec(
      "INSERT INTO library_root(id,native_path,path_key,display_name,last_scan_epoch,access_state) "
      "VALUES"
      "(1,X'" +
      to_hex(as_bytes(encode_path_blob("/A"))) +
      "',X'01',  'A', 4, 'offline'),"
      "(2,X'" +
      to_hex(as_bytes(encode_path_blob("/A/B"))) +
      "',X'02','B', 7, 'available'),"
      "(3,X'" +
      to_hex(as_bytes(encode_path_blob("/A/S"))) +
      "',X'03','S', 2, 'available'),"
      "(4,X'" +
      to_hex(as_bytes(encode_path_blob("/A/B/C/D"))) + "',X'04','D', 0, 'available')");
  auto reg = register_scan_root(storage(), "/A/B/C");
  ASSERT_TRUE(reg.ok()) << storage::to_string(reg.error());
  EXPECT_EQ(reg->root_id, 2);
  EXPECT_EQ(reg->roots, (std::vector<ScanRoot>{
                            {"/A", 1, 5}, {"/A/B", 2, 8}, {"/A/S", 3, 2}, {"/A/B/C/D", 4, 1}}));
  EXPECT_EQ(query("SELECT last_scan_epoch FROM library_root WHERE id=1"), 5);
  EXPECT_EQ(query("SELECT access_state='available' FROM library_root WHERE id=1"), 1);
  EXPECT_EQ(query("SELECT last_scan_epoch FROM library_root WHERE id=3"), 2);
  EXPECT_EQ(query("SELECT count(*) FROM library_root"), 4);
  // A trailing separator names the same root; the later row wins the tie.
  exec("INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(5,X'" +
       to_hex(as_bytes(encode_path_blob("/A/B/"))) + "',X'05','B2')");
  EXPECT_EQ(register_scan_root(storage(), "/A/B/x")->root_id, 5);
}

TEST_F(RootRegistrationTest, UndecodableRootChangesNothing) {
  exec(
      "INSERT INTO library_root(id,native_path,path_key,display_name) "
      "VALUES(1,X'2F0041',X'01','x')");
  auto reg = register_scan_root(storage(), "/new");
  ASSERT_FALSE(reg.ok());
  EXPECT_EQ(storage::to_string(reg.error()),
            "invalid storage configuration: invalid scan configuration: invalid UTF-16 path BLOB");
  EXPECT_EQ(query("SELECT count(*) FROM library_root"), 1);
  EXPECT_EQ(query("SELECT last_scan_epoch FROM library_root"), 0);
}

TEST_F(RootRegistrationTest, ExclusionsRead) {
  auto empty = load_scan_exclusions(storage());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->excluded_roots.empty());
  EXPECT_TRUE(empty->patterns.empty());
  exec("INSERT INTO excluded_root(native_path,added_ms) VALUES(X'" +
       to_hex(as_bytes(encode_path_blob("/lib/\xFF"))) + "',1)");
  std::string values;
  for (int i = 600; i >= 1; --i)
    values +=
        (values.empty() ? "(" : ",(") + std::to_string(i) + ",'p" + std::to_string(i) + "',0)";
  exec("INSERT INTO scan_exclude_pattern(id,pattern,added_ms) VALUES" + values);
  auto got = load_scan_exclusions(storage());
  ASSERT_TRUE(got.ok()) << storage::to_string(got.error());
  EXPECT_EQ(got->excluded_roots, std::vector<std::string>{"/lib/\xFF"});
  ASSERT_EQ(got->patterns.size(), 500u);
  EXPECT_EQ(got->patterns.front(), "p1");
  EXPECT_EQ(got->patterns.back(), "p500");
  exec("INSERT INTO excluded_root(native_path,added_ms) VALUES(X'41',2)");
  EXPECT_EQ(storage::to_string(load_scan_exclusions(storage()).error()),
            "invalid storage configuration: invalid scan configuration: invalid UTF-16 path BLOB");
}

}  // namespace
}  // namespace corvale::scan
