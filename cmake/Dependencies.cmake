# Imported targets for the system libraries the modules use. Each target is
# created only when its package is found, so a module names what it needs.
pkg_check_modules(SQLITE3 IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBXXHASH IMPORTED_TARGET libxxhash)
pkg_check_modules(OPENSSL IMPORTED_TARGET openssl)
pkg_check_modules(RE2 IMPORTED_TARGET re2)
pkg_check_modules(PCRE2 IMPORTED_TARGET libpcre2-8)
pkg_check_modules(ICU IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(LIBZIP IMPORTED_TARGET libzip)
pkg_check_modules(LIBCURL IMPORTED_TARGET libcurl)
pkg_check_modules(ZSTD IMPORTED_TARGET libzstd)
pkg_check_modules(LZ4 IMPORTED_TARGET liblz4)
pkg_check_modules(ONIG IMPORTED_TARGET oniguruma)
pkg_check_modules(FFMPEG IMPORTED_TARGET libavformat libavcodec libavutil libswresample libswscale)
pkg_check_modules(TURBOJPEG IMPORTED_TARGET libturbojpeg)
pkg_check_modules(LIBPNG IMPORTED_TARGET libpng)
pkg_check_modules(LIBWEBP IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(LIBEXIF IMPORTED_TARGET libexif)
pkg_check_modules(GLIB IMPORTED_TARGET glib-2.0 gio-2.0)
pkg_check_modules(WEBKIT IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(LIBSECRET IMPORTED_TARGET libsecret-1)
pkg_check_modules(UUID IMPORTED_TARGET uuid)
find_package(nlohmann_json 3 QUIET)

# BLAKE3 is compiled from the C sources that Debian's librust-blake3-dev
# installs; the portable, SSE2/SSE4.1/AVX2/AVX-512 kernels keep its dispatch.
file(GLOB _blake3_dirs LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
list(SORT _blake3_dirs)
list(POP_BACK _blake3_dirs BLAKE3_C_DIR)
if(NOT BLAKE3_C_DIR OR NOT EXISTS ${BLAKE3_C_DIR}/blake3.c)
  message(FATAL_ERROR "BLAKE3 C sources not found: run scripts/setup.sh (librust-blake3-dev)")
endif()
add_library(blake3 STATIC
  ${BLAKE3_C_DIR}/blake3.c ${BLAKE3_C_DIR}/blake3_dispatch.c ${BLAKE3_C_DIR}/blake3_portable.c
  ${BLAKE3_C_DIR}/blake3_sse2_x86-64_unix.S ${BLAKE3_C_DIR}/blake3_sse41_x86-64_unix.S
  ${BLAKE3_C_DIR}/blake3_avx2_x86-64_unix.S ${BLAKE3_C_DIR}/blake3_avx512_x86-64_unix.S)
target_include_directories(blake3 SYSTEM PUBLIC ${BLAKE3_C_DIR})
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
enable_language(ASM)

# Asio decides between aligned_alloc/free and operator new/delete from a
# libstdc++ macro that is only defined once a standard header has been read;
# a file that includes Asio first would pick the other pair and mix them with
# the rest of the program. Fixing the choice for every file keeps them paired.
add_compile_definitions(ASIO_HAS_STD_ALIGNED_ALLOC=1)
