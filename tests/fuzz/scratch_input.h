// The file a fuzz target hands to a reader that takes a path: one private
// folder per process, one file in it rewritten for each input; the folder
// is removed when the process exits normally.
//
//   const std::string path = write_scratch_input("corvale-fuzz-audio", "wav", data, size);
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace corvale::fuzz {

// Writes `size` bytes to "<folder>/input.<ext>" (no extension when `ext` is
// empty) in a folder "<base>/<stem>-XXXXXX" made on the first call. The base
// is /dev/shm when it can hold the folder, else /tmp: rewriting a file on a
// disk file system flushes it on every close, which cost more than the run.
inline std::string write_scratch_input(const char* stem, const char* ext, const uint8_t* data,
                                       size_t size) {
  struct Folder {
    std::string path;
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder dir = [stem] {
    for (const char* base : {"/dev/shm/", "/tmp/"}) {
      std::string tmpl = std::string(base) + stem + "-XXXXXX";
      if (::mkdtemp(tmpl.data()) != nullptr) return Folder{tmpl};
    }
    std::abort();
  }();
  const std::string path = dir.path + "/input" + (ext[0] ? "." : "") + ext;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

}  // namespace corvale::fuzz
