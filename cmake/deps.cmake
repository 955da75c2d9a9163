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

include(${CMAKE_CURRENT_LIST_DIR}/zstd-decoder.cmake)

# GoogleTest from Debian's googletest sources.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
