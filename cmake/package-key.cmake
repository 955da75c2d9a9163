# The public key the program checks update packages against.
#
# Sets UPDATER_PACKAGE_PUBLIC_KEY_HEX (128 hex digits: X then Y of the P-256
# point) and UPDATER_PACKAGE_SIGNING_KEY (the private key's .pem path when the
# build made a development key, else empty).

set(UPDATER_PACKAGE_PUBLIC_KEY "" CACHE STRING
    "Public key of the package signer: 128 hex digits, X then Y of the P-256 point (tools/sign-package --print-public-key). Empty: a development key is made in the build folder")

if(UPDATER_PACKAGE_PUBLIC_KEY)
  if(NOT UPDATER_PACKAGE_PUBLIC_KEY MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR "UPDATER_PACKAGE_PUBLIC_KEY holds characters other than hex digits")
  endif()
  string(LENGTH "${UPDATER_PACKAGE_PUBLIC_KEY}" _key_length)
  if(NOT _key_length EQUAL 128)
    message(FATAL_ERROR "UPDATER_PACKAGE_PUBLIC_KEY has ${_key_length} hex digits, not 128 (X then Y)")
  endif()
  string(TOLOWER "${UPDATER_PACKAGE_PUBLIC_KEY}" UPDATER_PACKAGE_PUBLIC_KEY_HEX)
  set(UPDATER_PACKAGE_SIGNING_KEY "")
else()
  find_program(OPENSSL_EXECUTABLE openssl)
  if(NOT OPENSSL_EXECUTABLE)
    message(FATAL_ERROR "openssl is needed to make the development package-signing key; or set UPDATER_PACKAGE_PUBLIC_KEY")
  endif()
  set(UPDATER_PACKAGE_SIGNING_KEY "${CMAKE_BINARY_DIR}/package-signing-key.pem")
  # Made once: packages signed for this build folder stay valid across
  # reconfigurations.
  if(NOT EXISTS "${UPDATER_PACKAGE_SIGNING_KEY}")
    execute_process(
      COMMAND ${OPENSSL_EXECUTABLE} ecparam -name prime256v1 -genkey -noout
              -out "${UPDATER_PACKAGE_SIGNING_KEY}"
      RESULT_VARIABLE _key_result ERROR_VARIABLE _key_error)
    if(NOT _key_result EQUAL 0)
      file(REMOVE "${UPDATER_PACKAGE_SIGNING_KEY}")
      message(FATAL_ERROR "Making the development package-signing key failed: ${_key_error}")
    endif()
    file(CHMOD "${UPDATER_PACKAGE_SIGNING_KEY}" PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  # The DER SubjectPublicKeyInfo of a P-256 key ends with the uncompressed
  # point X, Y.
  set(_public_der "${CMAKE_BINARY_DIR}/package-signing-key.pub.der")
  execute_process(
    COMMAND ${OPENSSL_EXECUTABLE} ec -in "${UPDATER_PACKAGE_SIGNING_KEY}" -pubout -outform DER
            -out "${_public_der}"
    RESULT_VARIABLE _key_result ERROR_VARIABLE _key_error)
  if(NOT _key_result EQUAL 0)
    message(FATAL_ERROR "Reading ${UPDATER_PACKAGE_SIGNING_KEY} failed: ${_key_error}")
  endif()
  file(READ "${_public_der}" _public_hex HEX)
  file(REMOVE "${_public_der}")
  # The fixed header of a P-256 SubjectPublicKeyInfo, up to the 0x04 point
  # format byte.
  string(SUBSTRING "${_public_hex}" 0 54 _public_header)
  string(LENGTH "${_public_hex}" _hex_length)
  if(NOT _hex_length EQUAL 182 OR
     NOT _public_header STREQUAL "3059301306072a8648ce3d020106082a8648ce3d03010703420004")
    message(FATAL_ERROR "${UPDATER_PACKAGE_SIGNING_KEY} is not a P-256 key")
  endif()
  string(SUBSTRING "${_public_hex}" 54 128 UPDATER_PACKAGE_PUBLIC_KEY_HEX)
  string(TOLOWER "${UPDATER_PACKAGE_PUBLIC_KEY_HEX}" UPDATER_PACKAGE_PUBLIC_KEY_HEX)
  message(STATUS "Package signing: development key ${UPDATER_PACKAGE_SIGNING_KEY}; "
                 "this build accepts only packages signed with it (tools/sign-package --key). "
                 "Set UPDATER_PACKAGE_PUBLIC_KEY for a release build.")
endif()
