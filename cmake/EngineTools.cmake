# The language-model server built by scripts/build-llama-server.sh, for the
# tests that run the real server with a tiny generated model. Found through
# CORVALE_LLAMA_SERVER_DIR (a folder holding bin/llama-server and gguf-py/),
# else the build script's cache; tests skip when it is not there.
set(_llama_cache "$ENV{CORVALE_ENGINE_CACHE}")
if(NOT _llama_cache)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_llama_cache "$ENV{XDG_CACHE_HOME}/corvale/engines")
  else()
    set(_llama_cache "$ENV{HOME}/.cache/corvale/engines")
  endif()
endif()
set(_llama_default "${_llama_cache}/llama-server-current")
if(DEFINED ENV{CORVALE_LLAMA_SERVER_DIR})
  set(_llama_default "$ENV{CORVALE_LLAMA_SERVER_DIR}")
endif()
set(CORVALE_LLAMA_SERVER_DIR "${_llama_default}" CACHE PATH
    "Folder with bin/llama-server and gguf-py/ from scripts/build-llama-server.sh")
# Debian's interpreter first: the model script needs python3-numpy.
find_program(CORVALE_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(CORVALE_SYSTEM_PYTHON NAMES python3)

# Gives a test target REAL_LLAMA_SERVER_DIR and SYSTEM_PYTHON.
function(corvale_llama_server_definitions TARGET)
  target_compile_definitions(${TARGET} PRIVATE REAL_LLAMA_SERVER_DIR="${CORVALE_LLAMA_SERVER_DIR}"
                             SYSTEM_PYTHON="${CORVALE_SYSTEM_PYTHON}")
endfunction()

# whisper.cpp's static libraries from scripts/build-whisper-cpp.sh, linked
# into the program (the real speech-recognition backend). Found through
# CORVALE_WHISPER_CPP_DIR (a folder with include/whisper.h and lib/), else the
# build script's cache. CORVALE_WHISPER_CPP=OFF builds the null backend
# instead, for machines that cannot build whisper.cpp: such a build
# transcribes nothing.
option(CORVALE_WHISPER_CPP "Link the real whisper.cpp backend" ON)
set(_whisper_default "${_llama_cache}/whisper-cpp-current")
if(DEFINED ENV{CORVALE_WHISPER_CPP_DIR})
  set(_whisper_default "$ENV{CORVALE_WHISPER_CPP_DIR}")
endif()
set(CORVALE_WHISPER_CPP_DIR "${_whisper_default}" CACHE PATH
    "Folder with include/ and lib/ from scripts/build-whisper-cpp.sh")
if(CORVALE_WHISPER_CPP)
  set(_whisper_libs whisper ggml ggml-cpu ggml-base)
  set(_whisper_missing "")
  foreach(_lib IN LISTS _whisper_libs)
    if(NOT EXISTS "${CORVALE_WHISPER_CPP_DIR}/lib/lib${_lib}.a")
      list(APPEND _whisper_missing "lib${_lib}.a")
    endif()
  endforeach()
  if(NOT EXISTS "${CORVALE_WHISPER_CPP_DIR}/include/whisper.h")
    list(APPEND _whisper_missing "whisper.h")
  endif()
  if(_whisper_missing)
    message(FATAL_ERROR
      "whisper.cpp not found in ${CORVALE_WHISPER_CPP_DIR} (missing: ${_whisper_missing}).\n"
      "Run scripts/setup.sh (or scripts/build-whisper-cpp.sh), or point "
      "CORVALE_WHISPER_CPP_DIR at a folder it built, or configure with "
      "-DCORVALE_WHISPER_CPP=OFF for a build without speech recognition.")
  endif()
  find_package(OpenMP REQUIRED COMPONENTS CXX)
  add_library(corvale_whisper_cpp INTERFACE)
  target_include_directories(corvale_whisper_cpp SYSTEM INTERFACE "${CORVALE_WHISPER_CPP_DIR}/include")
  foreach(_lib IN LISTS _whisper_libs)
    target_link_libraries(corvale_whisper_cpp INTERFACE "${CORVALE_WHISPER_CPP_DIR}/lib/lib${_lib}.a")
  endforeach()
  target_link_libraries(corvale_whisper_cpp INTERFACE OpenMP::OpenMP_CXX Threads::Threads ${CMAKE_DL_LIBS} m)
  message(STATUS "whisper.cpp: ${CORVALE_WHISPER_CPP_DIR}")
else()
  message(STATUS "whisper.cpp: off (null speech-recognition backend)")
endif()

# ONNX Runtime from scripts/fetch-onnxruntime.sh: its C API headers, which
# the binding (src/inference/onnx) compiles against, and the library file,
# which nothing links: the program loads it at run time from the path its
# model configuration names, and the tests copy it into their own folders.
# Found through CORVALE_ONNXRUNTIME_DIR (a folder with include/ and
# lib/libonnxruntime.so.1), else the fetch script's cache.
set(_onnxruntime_default "${_llama_cache}/onnxruntime-current")
if(DEFINED ENV{CORVALE_ONNXRUNTIME_DIR})
  set(_onnxruntime_default "$ENV{CORVALE_ONNXRUNTIME_DIR}")
endif()
set(CORVALE_ONNXRUNTIME_DIR "${_onnxruntime_default}" CACHE PATH
    "Folder with include/onnxruntime_c_api.h and lib/libonnxruntime.so.1 from scripts/fetch-onnxruntime.sh")
if(NOT EXISTS "${CORVALE_ONNXRUNTIME_DIR}/include/onnxruntime_c_api.h")
  message(FATAL_ERROR
    "ONNX Runtime headers not found in ${CORVALE_ONNXRUNTIME_DIR}/include.\n"
    "Run scripts/setup.sh (or scripts/fetch-onnxruntime.sh), or point "
    "CORVALE_ONNXRUNTIME_DIR at a folder it filled.")
endif()
add_library(corvale_onnxruntime_headers INTERFACE)
target_include_directories(corvale_onnxruntime_headers SYSTEM INTERFACE
                           "${CORVALE_ONNXRUNTIME_DIR}/include")
target_link_libraries(corvale_onnxruntime_headers INTERFACE ${CMAKE_DL_LIBS})
message(STATUS "ONNX Runtime: ${CORVALE_ONNXRUNTIME_DIR}")

# The real OCR models of scripts/fetch-ocr-models.sh (det.onnx, rec.onnx,
# keys.txt) for the end-to-end OCR test and benchmark, which skip without
# them: CORVALE_OCR_MODELS_DIR, else the fetch script's cache.
set(_ocr_models_default "${_llama_cache}/ocr-models-current")
if(DEFINED ENV{CORVALE_OCR_MODELS_DIR})
  set(_ocr_models_default "$ENV{CORVALE_OCR_MODELS_DIR}")
endif()
set(CORVALE_OCR_MODELS_DIR "${_ocr_models_default}" CACHE PATH
    "Folder with the real OCR models from scripts/fetch-ocr-models.sh")

# Gives a test target REAL_ONNXRUNTIME_LIBRARY (the fetched library file),
# SYSTEM_PYTHON (with Debian's python3-onnx for the test models) and
# REAL_OCR_MODELS_DIR (the real OCR models, when fetched).
function(corvale_onnxruntime_definitions TARGET)
  target_compile_definitions(${TARGET} PRIVATE
      REAL_ONNXRUNTIME_LIBRARY="${CORVALE_ONNXRUNTIME_DIR}/lib/libonnxruntime.so.1"
      SYSTEM_PYTHON="${CORVALE_SYSTEM_PYTHON}"
      REAL_OCR_MODELS_DIR="${CORVALE_OCR_MODELS_DIR}")
endfunction()
