# Third-party code, installed by scripts/setup and never committed.

# zlib from Debian's libz-mingw-w64-dev.
find_library(ZLIB_STATIC NAMES libz.a z REQUIRED)
find_path(ZLIB_INCLUDE zlib.h REQUIRED)
add_library(zlib_static STATIC IMPORTED GLOBAL)
set_target_properties(zlib_static PROPERTIES IMPORTED_LOCATION ${ZLIB_STATIC}
                      INTERFACE_INCLUDE_DIRECTORIES ${ZLIB_INCLUDE})

# minizip's unzip, compiled from Debian's zlib source package.
set(UPDATER_DEPS_CACHE "$ENV{HOME}/.cache/updater-deps" CACHE PATH
    "Folder where scripts/setup keeps third-party sources")
file(GLOB MINIZIP_DIRS LIST_DIRECTORIES true "${UPDATER_DEPS_CACHE}/zlib-*/contrib/minizip")
list(LENGTH MINIZIP_DIRS _n)
if(_n EQUAL 0)
  message(FATAL_ERROR "minizip sources not found under ${UPDATER_DEPS_CACHE}; run scripts/setup")
endif()
list(GET MINIZIP_DIRS 0 MINIZIP_DIR)
add_library(minizip STATIC ${MINIZIP_DIR}/unzip.c ${MINIZIP_DIR}/ioapi.c ${MINIZIP_DIR}/iowin32.c)
target_include_directories(minizip SYSTEM PUBLIC ${MINIZIP_DIR})
target_compile_definitions(minizip PUBLIC NOCRYPT NOUNCRYPT)
target_compile_options(minizip PRIVATE -w)
target_link_libraries(minizip PUBLIC zlib_static)

# zstd's decoder (the binary patches of delta packages), compiled from
# Debian's libzstd source package; the program only decodes, so the encoder
# is left out. The library's x86-64 assembly is written for ELF and Mach-O.
file(GLOB ZSTD_DIRS LIST_DIRECTORIES true "${UPDATER_DEPS_CACHE}/libzstd-*/lib")
list(LENGTH ZSTD_DIRS _n)
if(_n EQUAL 0)
  message(FATAL_ERROR "zstd sources not found under ${UPDATER_DEPS_CACHE}; run scripts/setup")
endif()
list(GET ZSTD_DIRS 0 ZSTD_DIR)
add_library(zstd_decoder STATIC
  ${ZSTD_DIR}/common/debug.c ${ZSTD_DIR}/common/entropy_common.c ${ZSTD_DIR}/common/error_private.c
  ${ZSTD_DIR}/common/fse_decompress.c ${ZSTD_DIR}/common/xxhash.c ${ZSTD_DIR}/common/zstd_common.c
  ${ZSTD_DIR}/decompress/huf_decompress.c ${ZSTD_DIR}/decompress/zstd_ddict.c
  ${ZSTD_DIR}/decompress/zstd_decompress.c ${ZSTD_DIR}/decompress/zstd_decompress_block.c)
target_include_directories(zstd_decoder SYSTEM PUBLIC ${ZSTD_DIR})
target_compile_definitions(zstd_decoder PRIVATE ZSTD_DISABLE_ASM ZSTD_LEGACY_SUPPORT=0)
target_compile_options(zstd_decoder PRIVATE -w)

# GoogleTest from Debian's googletest sources.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
