/*
 * Copies bytes between the catalogue's vectors and the scanner's strings, leaving the encoding
 * itself to scan/path_blob.
 */
#include "catalog/stored_path.h"

#include "scan/path_blob.h"

namespace corvale::catalog {

Result<std::string, storage::StorageError> decode_stored_path(std::span<const uint8_t> blob) {
  auto path = scan::decode_path_blob(
      std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  // The scanner's own error is not passed on; each failed decode gives this one fixed text.
  if (!path.ok())
    return Err{storage::StorageError(
        storage::UndecodableValue{storage::UndecodableValue::Kind::Path,
                                  "invalid scan configuration: " + std::string(kInvalidPathBlob)})};
  return std::move(path).value();
}

std::vector<uint8_t> encode_stored_path(std::string_view native_path) {
  const std::string blob = scan::encode_path_blob(native_path);
  return std::vector<uint8_t>(blob.begin(), blob.end());
}

}  // namespace corvale::catalog
