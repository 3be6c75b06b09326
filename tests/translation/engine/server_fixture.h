// Helpers of the language-model server tests: an installed copy of the
// scripted stand-in, the real server built by scripts/build-llama-server.sh
// with a tiny generated model, and pack configurations around either.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/hash.h"
#include "records/engine_config.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::translation::testing_support {

using corvale::testing::read_file;
using corvale::testing::TempDir;
using corvale::testing::write_file;

// A pack folder with one model file (and its digest in the pack record) run by
// `runtime`.
inline records::EngineConfig pack_config(const std::string& pack_dir, const std::string& runtime,
                                         const std::string& model_name, const std::string& model) {
  records::EngineConfig c;
  c.pack_dir = pack_dir;
  c.runtime_path = runtime;
  c.spec.model = model_name;
  c.spec.revision = "r1";
  c.spec.files.push_back({model_name, "https://hub.test/m", model.size(), sha256_hex(model), {}});
  c.spec.recipe.prefix = "<s>";
  return c;
}

// The stand-in installed as "<dir>/bin/llama-server" with its scenario file.
class StandIn {
 public:
  StandIn() {
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::copy_file(FAKE_LLAMA_SERVER_PATH, program());
    ::chmod(program().c_str(), 0755);
    scenario("");
    ::setenv("FAKE_LLAMA_SCENARIO", (dir_ / "scenario").c_str(), 1);
  }
  ~StandIn() { ::unsetenv("FAKE_LLAMA_SCENARIO"); }

  std::string program() const { return dir_ / "bin/llama-server"; }
  std::string log_path() const { return dir_ / "log"; }
  // Replaces the scenario; the log line is always added.
  void scenario(const std::string& lines) {
    write_file(dir_ / "scenario", "log=" + log_path() + "\n" + lines);
  }
  // The logged lines of one kind ("ARGV" or "BODY"), fields after the tag.
  std::vector<std::vector<std::string>> logged(const std::string& tag) const {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(read_file(log_path()));
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> fields;
      std::istringstream f(line);
      std::string field;
      while (std::getline(f, field, '\t')) fields.push_back(field);
      if (line.ends_with('\t')) fields.emplace_back();  // an empty last argument
      if (!fields.empty() && fields[0] == tag) {
        fields.erase(fields.begin());
        out.push_back(fields);
      }
    }
    return out;
  }

 private:
  TempDir dir_;
};

// The real server's folder (bin/llama-server, gguf-py/), when it was built.
inline std::optional<std::string> real_server_dir() {
  const std::string dir = REAL_LLAMA_SERVER_DIR;
  if (dir.empty() || ::access((dir + "/bin/llama-server").c_str(), X_OK) != 0) return std::nullopt;
  return dir;
}

// A tiny random-weight model for the real server, made once per build folder
// (about 6 MB, next to the test program; never part of the sources).
inline std::optional<std::string> tiny_model(const std::string& server_dir) {
  const std::string path =
      (std::filesystem::current_path() / "tiny-llama-model.gguf").string();
  if (::access(path.c_str(), R_OK) == 0) return path;
  const std::string partial = path + "." + std::to_string(::getpid()) + ".partial";
  const std::string cmd = std::string("'") + SYSTEM_PYTHON + "' '" + TINY_MODEL_SCRIPT + "' '" +
                          server_dir + "/gguf-py' '" + partial + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::filesystem::remove(partial);
    return std::nullopt;
  }
  std::filesystem::rename(partial, path);
  return path;
}

}  // namespace corvale::translation::testing_support
