# The packages' signer fixed at build time (PACKAGE_SIGNER), read as the program reads it
# (SignerRule::parse: NAME=value fields separated by commas, spaces around them ignored, a
# backslash taking the next character as it is), so that a rule the program would refuse every
# package by, or never match, stops the configure with the reason instead. Included by the top
# CMakeLists.txt; also run as a script (cmake -DPACKAGE_SIGNER=... -P PackageSigner.cmake) by the
# tests.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.21)
endif()

# The fields of a certificate's subject by the names the program gives them (OpenSSL's short
# names, which the Windows check gives the same fields).
set(NORVEL_SUBJECT_FIELDS C ST L O OU CN SN serialNumber street title businessCategory postalCode
    GN organizationIdentifier emailAddress DC jurisdictionC jurisdictionST jurisdictionL)

function(norvel_check_package_signer signer)
  string(STRIP "${signer}" signer)
  if(signer STREQUAL "")
    return()
  endif()
  # Escaped characters and CMake's list separator are set aside before the split at commas.
  string(REPLACE ";" "@NORVEL_SEMICOLON@" text "${signer}")
  string(REGEX REPLACE "\\\\(.)" "@NORVEL_ESCAPED_\\1@" text "${text}")
  string(REPLACE "@NORVEL_ESCAPED_,@" "@NORVEL_COMMA@" text "${text}")
  string(REPLACE "," ";" pieces "${text}")
  string(TOLOWER "${NORVEL_SUBJECT_FIELDS}" known)
  set(seen)
  foreach(piece IN LISTS pieces)
    string(FIND "${piece}" "=" equals)
    if(equals LESS 0)
      message(FATAL_ERROR "PACKAGE_SIGNER: \"${piece}\" is not NAME=value (${signer})")
    endif()
    string(SUBSTRING "${piece}" 0 ${equals} name)
    math(EXPR start "${equals} + 1")
    string(SUBSTRING "${piece}" ${start} -1 value)
    string(STRIP "${name}" name)
    string(STRIP "${value}" value)
    if(name STREQUAL "" OR value STREQUAL "")
      message(FATAL_ERROR "PACKAGE_SIGNER: \"${piece}\" has no field name or no value "
                          "(${signer})")
    endif()
    string(TOLOWER "${name}" lower)
    if(NOT lower IN_LIST known)
      string(REPLACE ";" ", " names "${NORVEL_SUBJECT_FIELDS}")
      message(FATAL_ERROR "PACKAGE_SIGNER: no certificate names a field \"${name}\"; the "
                          "fields are ${names} (${signer})")
    endif()
    if(lower IN_LIST seen)
      message(FATAL_ERROR "PACKAGE_SIGNER: ${name} is given twice, and a rule names each "
                          "field once (${signer})")
    endif()
    list(APPEND seen "${lower}")
    if((lower STREQUAL "c" OR lower STREQUAL "jurisdictionc") AND
       NOT value MATCHES "^[A-Z][A-Z]$")
      message(FATAL_ERROR "PACKAGE_SIGNER: ${name}=${value} is never matched: a certificate "
                          "names its country in two capital letters (CN, DE) (${signer})")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  norvel_check_package_signer("${PACKAGE_SIGNER}")
endif()
