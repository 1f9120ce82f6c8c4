# One PACKAGE_SIGNER case: the configure's own check run with SIGNER, which must pass when REASON
# is empty, and otherwise stop (a non-zero exit) with REASON in what it says.
#
#   cmake -DSIGNER=... -DREASON=... -DCHECK=<cmake/PackageSigner.cmake> -P PackageSignerCase.cmake
execute_process(COMMAND ${CMAKE_COMMAND} "-DPACKAGE_SIGNER=${SIGNER}" -P "${CHECK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\n" " " said "${out}${err}")
if(REASON STREQUAL "")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "\"${SIGNER}\" stopped the configure: ${said}")
  endif()
elseif(status EQUAL 0)
  message(FATAL_ERROR "\"${SIGNER}\" did not stop the configure (it said: ${said})")
else()
  string(FIND "${said}" "${REASON}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "\"${SIGNER}\" stopped without saying \"${REASON}\": ${said}")
  endif()
endif()
