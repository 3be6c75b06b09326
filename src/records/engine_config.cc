#include "records/engine_config.h"

#include "records/path_text.h"

namespace corvale::records {

Result<void, Error> write_engine_config(json::Writer& w, const EngineConfig& config) {
  TRY(check_path_text(config.pack_dir));
  TRY(check_path_text(config.runtime_path));
  json::write(w, config);
  return {};
}

}  // namespace corvale::records
