# Puts the OCR models and the ONNX Runtime library beside the program and
# writes the AI model manifest that names them, so that the program as built
# reads covers without any set-up of the user's. Run by the build (see
# src/main/CMakeLists.txt) as
#   cmake -DOCR_MODELS_DIR=... -DONNXRUNTIME_LIBRARY=... -DAI_DIR=<program folder>/ai
#         -P write_models_manifest.cmake
# Layout below AI_DIR, every path in the manifest relative to its folder:
#   models.json                    the manifest: an `ocr` entry and the
#                                  runtime library's digest
#   ocr/det.onnx, ocr/rec.onnx, ocr/keys.txt
#   onnxruntime/libonnxruntime.so.1
# The files are copies, not links: the workers load the runtime library only
# from a regular file inside the program's folder (links are resolved before
# that test), owned by the user and writable by nobody else.
cmake_minimum_required(VERSION 3.25)

foreach(_var OCR_MODELS_DIR ONNXRUNTIME_LIBRARY AI_DIR)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "write_models_manifest: ${_var} is not set")
  endif()
endforeach()

set(_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

function(_place SOURCE TARGET OUT_DIGEST)
  get_filename_component(_dir "${TARGET}" DIRECTORY)
  file(MAKE_DIRECTORY "${_dir}")
  file(COPY_FILE "${SOURCE}" "${TARGET}" ONLY_IF_DIFFERENT)
  file(CHMOD "${TARGET}" PERMISSIONS ${_mode})
  file(SHA256 "${TARGET}" _digest)
  set(${OUT_DIGEST} "${_digest}" PARENT_SCOPE)
endfunction()

_place("${OCR_MODELS_DIR}/det.onnx" "${AI_DIR}/ocr/det.onnx" _det)
_place("${OCR_MODELS_DIR}/rec.onnx" "${AI_DIR}/ocr/rec.onnx" _rec)
_place("${OCR_MODELS_DIR}/keys.txt" "${AI_DIR}/ocr/keys.txt" _keys)
_place("${ONNXRUNTIME_LIBRARY}" "${AI_DIR}/onnxruntime/libonnxruntime.so.1" _runtime)

# The models' revision: the fetch script's REVISION line, else a fixed name.
set(_revision "PP-OCRv4")
if(EXISTS "${OCR_MODELS_DIR}/REVISION")
  file(STRINGS "${OCR_MODELS_DIR}/REVISION" _lines LIMIT_COUNT 1)
  if(_lines)
    list(GET _lines 0 _revision)
  endif()
endif()
string(REPLACE "\\" "\\\\" _revision "${_revision}")
string(REPLACE "\"" "\\\"" _revision "${_revision}")

set(_manifest "{
  \"ocr\": {
    \"detection_path\": \"ocr/det.onnx\",
    \"detection_sha256\": \"${_det}\",
    \"recognition_path\": \"ocr/rec.onnx\",
    \"recognition_sha256\": \"${_rec}\",
    \"dictionary_path\": \"ocr/keys.txt\",
    \"dictionary_sha256\": \"${_keys}\",
    \"runtime_path\": \"onnxruntime/libonnxruntime.so.1\",
    \"model_revision\": \"${_revision}\",
    \"license_spdx\": \"Apache-2.0\",
    \"provider\": \"Cpu\",
    \"recognition_width\": 320
  },
  \"runtime_sha256\": \"${_runtime}\"
}
")
# Written whole under another name first, so that a reader never sees half.
file(WRITE "${AI_DIR}/models.json.tmp" "${_manifest}")
file(CHMOD "${AI_DIR}/models.json.tmp" PERMISSIONS ${_mode})
file(RENAME "${AI_DIR}/models.json.tmp" "${AI_DIR}/models.json")
