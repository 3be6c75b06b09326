// FileSlice: a run of bytes of an open file that a writer sends on its own
// (for example with sendfile), so that a reply never holds a large body in
// memory. The descriptor is shared: the slice may be copied into callbacks,
// and the file closes when the last copy goes.
#pragma once

#include <cstdint>
#include <memory>

#include "base/child_process.h"

namespace corvale {

struct FileSlice {
  std::shared_ptr<const UniqueFd> file;
  uint64_t offset = 0;
  uint64_t length = 0;
};

}  // namespace corvale
