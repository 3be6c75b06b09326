# Builds ui/ with Vite at build time and embeds its output (index.html, one
# style sheet, the entry script and the chunk scripts of the views loaded on
# first use; embed_ui.py refuses anything else) as the library
# corvale_shell_ui. The Node packages come from scripts/setup.sh (npm ci); a
# tree without them, or with packages older than the lock file, gets them
# here (a changed lock file reconfigures).
#
# CORVALE_UI_PREBUILT names the output folder of a build of ui/ made by
# another build folder of the same tree (its src/shell/ui-dist): that output
# is embedded as it is, already checked by the build that made it, and
# neither npm nor Vite runs here. The sanitizer passes of scripts/test.sh
# reuse the normal pass's bundle so. The folder is re-embedded when its
# index.html changes; a change under ui/ reaches this build only once the
# other build has rebuilt the bundle.
set(CORVALE_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(CORVALE_UI_PREBUILT "" CACHE PATH
    "A built interface (another build's src/shell/ui-dist) to embed instead of building ui/")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_embedded ${CMAKE_CURRENT_BINARY_DIR}/embedded_ui.cc)

if(CORVALE_UI_PREBUILT)
  if(NOT EXISTS ${CORVALE_UI_PREBUILT}/index.html)
    message(FATAL_ERROR "CORVALE_UI_PREBUILT: no built interface (index.html) in "
                        "${CORVALE_UI_PREBUILT}; build corvale_shell_ui in that build first")
  endif()
  set(CORVALE_UI_DIST ${CORVALE_UI_PREBUILT})
  add_custom_command(
    OUTPUT ${_embedded}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/embed_ui.py ${CORVALE_UI_DIST} ${_embedded}
    DEPENDS ${CORVALE_UI_DIST}/index.html ${CMAKE_CURRENT_SOURCE_DIR}/embed_ui.py
    COMMENT "Embedding the interface built in ${CORVALE_UI_DIST}"
    VERBATIM)
else()
  find_program(NPM_EXECUTABLE npm REQUIRED)
  find_program(NODE_EXECUTABLE node REQUIRED)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CORVALE_UI_DIR}/package-lock.json)
  if(NOT EXISTS ${CORVALE_UI_DIR}/node_modules/.package-lock.json
     OR ${CORVALE_UI_DIR}/package-lock.json IS_NEWER_THAN ${CORVALE_UI_DIR}/node_modules/.package-lock.json)
    message(STATUS "ui: installing Node packages (npm ci)")
    execute_process(COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund
                    WORKING_DIRECTORY ${CORVALE_UI_DIR} RESULT_VARIABLE _npm_rc)
    if(NOT _npm_rc EQUAL 0)
      message(FATAL_ERROR "ui: npm ci failed; run scripts/setup.sh")
    endif()
  endif()

  file(GLOB_RECURSE _ui_sources CONFIGURE_DEPENDS ${CORVALE_UI_DIR}/src/*)
  set(CORVALE_UI_DIST ${CMAKE_CURRENT_BINARY_DIR}/ui-dist)
  add_custom_command(
    OUTPUT ${_embedded}
    COMMAND ${NPM_EXECUTABLE} run --silent build -- --outDir ${CORVALE_UI_DIST} --emptyOutDir --logLevel warn
    # The test-only stub bridge must never reach the bundle.
    COMMAND ${NODE_EXECUTABLE} ${CORVALE_UI_DIR}/scripts/check-bundle.mjs ${CORVALE_UI_DIST}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/embed_ui.py ${CORVALE_UI_DIST} ${_embedded}
    WORKING_DIRECTORY ${CORVALE_UI_DIR}
    DEPENDS ${_ui_sources} ${CORVALE_UI_DIR}/index.html ${CORVALE_UI_DIR}/package.json
            ${CORVALE_UI_DIR}/package-lock.json ${CORVALE_UI_DIR}/vite.config.ts
            ${CORVALE_UI_DIR}/tsconfig.json ${CORVALE_UI_DIR}/scripts/check-bundle.mjs
            ${CORVALE_UI_DIR}/scripts/textsAsJson.ts
            ${CMAKE_CURRENT_SOURCE_DIR}/embed_ui.py
    COMMENT "Building the interface (Vite) and embedding it"
    VERBATIM)
endif()
add_library(corvale_shell_ui STATIC ${_embedded})
target_link_libraries(corvale_shell_ui PUBLIC corvale_shell)
# Where the build output lies, for the tests that check the embedded bytes.
set(CORVALE_UI_DIST ${CORVALE_UI_DIST} CACHE INTERNAL "")
