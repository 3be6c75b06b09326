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
