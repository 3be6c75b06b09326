#include "records/path_text.h"

#include "base/utf8.h"

namespace corvale::records {

Result<void, Error> check_path_text(std::string_view path) {
  if (is_well_formed_utf8(path)) return {};
  return Err{Error{"path contains invalid UTF-8 characters"}};
}

}  // namespace corvale::records
