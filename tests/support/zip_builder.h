// Builds ZIP archives for tests with libzip: files with chosen bytes and
// compression, folders, encrypted entries and Unix symbolic links.
//
//   testing::make_zip(dir / "RJ01.zip", {{"a.mp3", "x"}, {"scans/", "", true}});
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvale::testing {

struct ZipEntry {
  std::string name;  // stored as given (libzip guesses the encoding)
  std::string data;  // the file's bytes, or the link's target
  bool folder = false;
  int method = ZIP_CM_DEFLATE;
  bool encrypt = false;  // traditional PKWARE, or AES-256 where libzip lacks it
  bool symlink = false;  // marked as a Unix symbolic link to `data`
};

// Writes a ZIP holding `entries` at `path`, creating the folders above it
// and replacing any file there. A libzip failure fails the test.
inline void make_zip(const std::string& path, const std::vector<ZipEntry>& entries) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(za, nullptr);
  for (const ZipEntry& e : entries) {
    zip_int64_t index;
    if (e.folder) {
      index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      ASSERT_NE(src, nullptr);
      index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_GUESS);
      if (index >= 0) zip_set_file_compression(za, static_cast<zip_uint64_t>(index), e.method, 0);
    }
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(za);
    const auto i = static_cast<zip_uint64_t>(index);
    if (e.encrypt) {
      const zip_uint16_t method = zip_encryption_method_supported(ZIP_EM_TRAD_PKWARE, 1)
                                      ? ZIP_EM_TRAD_PKWARE
                                      : ZIP_EM_AES_256;
      ASSERT_EQ(zip_file_set_encryption(za, i, method, "secret"), 0) << zip_strerror(za);
    }
    if (e.symlink)
      zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
  }
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

}  // namespace corvale::testing
