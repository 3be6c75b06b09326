// Scripts for the stand-in worker (fake_worker.cc): written to a temporary
// file, named to the worker by CORVALE_FAKE_WORKER_SCRIPT, so that any
// supervisor can start the fake with its own fixed arguments.
//
//   FakeWorkerScript script({"expect Configure", "send {\"Ready\":…}", "serve"});
//   spawn.exe = fake_worker_path();
#pragma once

#include <string>
#include <vector>

#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvale::testing {

inline std::string fake_worker_path() { return FAKE_WORKER_PATH; }

class FakeWorkerScript {
 public:
  explicit FakeWorkerScript(const std::vector<std::string>& steps)
      : path_(dir_ / "script.txt"), env_("CORVALE_FAKE_WORKER_SCRIPT", path_) {
    std::string text;
    for (const std::string& s : steps) text += s + "\n";
    write_file(path_, text);
  }
  // Replaces the steps for the next process started.
  void rewrite(const std::vector<std::string>& steps) {
    std::string text;
    for (const std::string& s : steps) text += s + "\n";
    write_file(path_, text);
  }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
  ScopedEnv env_;
};

}  // namespace corvale::testing
