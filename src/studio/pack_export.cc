/*
 * The steps run in a fixed order: make the folder, clear stale part files, write and flush a new
 * part file, then move it to a free name. A failure returns before the move, so the destination
 * name goes only to a pack that was written and flushed.
 */
#include "studio/pack_export.h"

#include <filesystem>
#include <system_error>

#include "base/utf8.h"
#include "studio/studio_codes.h"

namespace corvale::studio {

Result<std::string, storage::StorageError> export_subtitle_pack(std::string_view folder,
                                                                std::string_view file_name,
                                                                const PackInput& input,
                                                                const Clock& clock,
                                                                const PackExportOptions& options) {
  const std::filesystem::path folder_path{std::string(folder)};
  // An empty folder is skipped, since the file name may carry its own: "out/a.zip" has the parent
  // "out", while a bare "a.zip" has none and is refused below.
  if (!folder_path.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder_path, ec);
    if (ec) return Err{storage::io_error(folder, ec.value())};
  }
  const std::filesystem::path destination = folder_path / std::string(file_name);
  const std::filesystem::path parent = destination.parent_path();
  if (parent.empty()) return Err{storage::Refusal{kExportFolderRequired}};

  remove_stale_part_files(parent.string());
  PartFile part = TRY(PartFile::create(parent.string(), options.temp_letters));
  TRY(write_subtitle_pack(input, part.fd(), clock, options.writer));
  if (const int failed = options.writer.flush(part.fd()); failed != 0)
    return Err{storage::io_error(part.path(), failed)};
  const std::string saved = TRY(part.persist_unique(destination.string()));
  // Only the returned text is converted; the file keeps its name byte for byte.
  return utf8_lossy(saved);
}

}  // namespace corvale::studio
