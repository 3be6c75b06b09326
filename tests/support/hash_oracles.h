// Digest oracles: what the command-line tools (b3sum, xxhsum -H2,
// sha256sum, md5sum) print for some bytes or a file, to check our own
// hashing against. scripts/setup.sh installs the tools.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace corvale::testing {

// Whether `name` is a command on PATH.
inline bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The first whitespace-separated word `tool 'path'` prints: the digest.
inline std::string tool_digest_of_file(const std::string& tool, const std::string& path) {
  const std::string cmd = tool + " '" + path + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr) << cmd;
  if (p == nullptr) return {};
  std::string out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  if (out.empty())
    ADD_FAILURE() << "`" << tool << "` printed nothing: scripts/setup.sh installs it";
  return out.substr(0, out.find_first_of(" \t\n"));
}

// The digest `tool` prints for `data` (written to a temporary file).
inline std::string tool_digest(const std::string& tool, const std::string& data) {
  std::string path = (std::filesystem::temp_directory_path() / "corvale-oracle-XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  EXPECT_GE(fd, 0);
  if (fd < 0) return {};
  ::close(fd);
  { std::ofstream(path, std::ios::binary) << data; }
  std::string digest = tool_digest_of_file(tool, path);
  ::unlink(path.c_str());
  return digest;
}

// BLAKE3 of `data` in lower-case hex, as b3sum prints it.
inline std::string b3sum_of(const std::string& data) {
  return tool_digest("b3sum --no-names", data);
}

// XXH3-128 of `data` in canonical (big-endian) hex, as `xxhsum -H2` prints it.
inline std::string xxhsum128_of(const std::string& data) { return tool_digest("xxhsum -H2", data); }

}  // namespace corvale::testing
