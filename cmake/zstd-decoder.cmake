# zstd's decoder (the binary patches of delta packages), compiled from
# Debian's libzstd source package, which scripts/setup keeps in the
# dependency cache; the program only decodes, so the encoder is left out.
# The library's x86-64 assembly is written for ELF and Mach-O. Used by the
# cross build (cmake/deps.cmake) and the native fuzzing build alike.
set(UPDATER_DEPS_CACHE "$ENV{HOME}/.cache/updater-deps" CACHE PATH
    "Folder where scripts/setup keeps third-party sources")
file(GLOB ZSTD_DIRS LIST_DIRECTORIES true "${UPDATER_DEPS_CACHE}/libzstd-*/lib")
if(NOT ZSTD_DIRS)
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
