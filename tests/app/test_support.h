// The app tests' helpers: the shared ones of tests/support under the names
// the app tests use, and the XDG homes inside a TempDir.
#pragma once

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvale::app::testing {

using corvale::testing::lines_of;
using corvale::testing::present;
using corvale::testing::read_file;
using corvale::testing::ScopedEnv;
using corvale::testing::TempDir;
using corvale::testing::write_file;
using corvale::testing::write_script;

// Points the three XDG base folders at folders inside `root`.
struct XdgHomes {
  explicit XdgHomes(const TempDir& root)
      : data(root / "data"),
        cache(root / "cache"),
        config(root / "config"),
        env_data("XDG_DATA_HOME", data),
        env_cache("XDG_CACHE_HOME", cache),
        env_config("XDG_CONFIG_HOME", config) {
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(cache);
    std::filesystem::create_directories(config);
  }
  std::string data, cache, config;
  ScopedEnv env_data, env_cache, env_config;
};

}  // namespace corvale::app::testing
