# The public keys the program checks update packages against.
#
# Sets UPDATER_PACKAGE_PUBLIC_KEY_HEX (up to three keys separated by commas,
# each 128 hex digits: X then Y of the P-256 point),
# UPDATER_PACKAGE_SIGNING_KEY and UPDATER_PACKAGE_SECOND_SIGNING_KEY (the
# private keys' .pem paths when the build made development keys, else empty).

set(UPDATER_PACKAGE_PUBLIC_KEY "" CACHE STRING
    "Public keys of the package signer: up to three, separated by commas, each 128 hex digits, X then Y of the P-256 point (tools/sign-package --print-public-key). Empty: two development keys are made in the build folder")

# Makes the development key at path once (packages signed for this build
# folder stay valid across reconfigurations) and sets out_hex to its public
# key.
function(updater_development_key path out_hex)
  if(NOT EXISTS "${path}")
    execute_process(
      COMMAND ${OPENSSL_EXECUTABLE} ecparam -name prime256v1 -genkey -noout -out "${path}"
      RESULT_VARIABLE _key_result ERROR_VARIABLE _key_error)
    if(NOT _key_result EQUAL 0)
      file(REMOVE "${path}")
      message(FATAL_ERROR "Making the development package-signing key failed: ${_key_error}")
    endif()
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  # The DER SubjectPublicKeyInfo of a P-256 key ends with the uncompressed
  # point X, Y.
  set(_public_der "${path}.pub.der")
  execute_process(
    COMMAND ${OPENSSL_EXECUTABLE} ec -in "${path}" -pubout -outform DER -out "${_public_der}"
    RESULT_VARIABLE _key_result ERROR_VARIABLE _key_error)
  if(NOT _key_result EQUAL 0)
    message(FATAL_ERROR "Reading ${path} failed: ${_key_error}")
  endif()
  file(READ "${_public_der}" _public_hex HEX)
  file(REMOVE "${_public_der}")
  # The fixed header of a P-256 SubjectPublicKeyInfo, up to the 0x04 point
  # format byte.
  string(SUBSTRING "${_public_hex}" 0 54 _public_header)
  string(LENGTH "${_public_hex}" _hex_length)
  if(NOT _hex_length EQUAL 182 OR
     NOT _public_header STREQUAL "3059301306072a8648ce3d020106082a8648ce3d03010703420004")
    message(FATAL_ERROR "${path} is not a P-256 key")
  endif()
  string(SUBSTRING "${_public_hex}" 54 128 _point)
  string(TOLOWER "${_point}" _point)
  set(${out_hex} "${_point}" PARENT_SCOPE)
endfunction()

if(UPDATER_PACKAGE_PUBLIC_KEY)
  string(REPLACE "," ";" _keys "${UPDATER_PACKAGE_PUBLIC_KEY}")
  list(LENGTH _keys _key_count)
  if(_key_count GREATER 3)
    message(FATAL_ERROR "UPDATER_PACKAGE_PUBLIC_KEY holds ${_key_count} keys; at most 3 are built in")
  endif()
  foreach(_key IN LISTS _keys)
    if(NOT _key MATCHES "^[0-9A-Fa-f]+$")
      message(FATAL_ERROR "UPDATER_PACKAGE_PUBLIC_KEY holds characters other than hex digits and commas")
    endif()
    string(LENGTH "${_key}" _key_length)
    if(NOT _key_length EQUAL 128)
      message(FATAL_ERROR "UPDATER_PACKAGE_PUBLIC_KEY has a key of ${_key_length} hex digits, not 128 (X then Y)")
    endif()
  endforeach()
  string(TOLOWER "${UPDATER_PACKAGE_PUBLIC_KEY}" UPDATER_PACKAGE_PUBLIC_KEY_HEX)
  set(UPDATER_PACKAGE_SIGNING_KEY "")
  set(UPDATER_PACKAGE_SECOND_SIGNING_KEY "")
else()
  find_program(OPENSSL_EXECUTABLE openssl)
  if(NOT OPENSSL_EXECUTABLE)
    message(FATAL_ERROR "openssl is needed to make the development package-signing keys; or set UPDATER_PACKAGE_PUBLIC_KEY")
  endif()
  # Two keys, as a release that moves to a new key builds in the old one and
  # the new one: the tests sign with either.
  set(UPDATER_PACKAGE_SIGNING_KEY "${CMAKE_BINARY_DIR}/package-signing-key.pem")
  set(UPDATER_PACKAGE_SECOND_SIGNING_KEY "${CMAKE_BINARY_DIR}/package-signing-key-2.pem")
  updater_development_key("${UPDATER_PACKAGE_SIGNING_KEY}" _first_hex)
  updater_development_key("${UPDATER_PACKAGE_SECOND_SIGNING_KEY}" _second_hex)
  set(UPDATER_PACKAGE_PUBLIC_KEY_HEX "${_first_hex},${_second_hex}")
  message(STATUS "Package signing: development keys ${UPDATER_PACKAGE_SIGNING_KEY} and "
                 "${UPDATER_PACKAGE_SECOND_SIGNING_KEY}; this build accepts only packages signed with "
                 "them (tools/sign-package --key). Set UPDATER_PACKAGE_PUBLIC_KEY for a release build.")
endif()
