# Cross-building for Windows x86-64: Debian's MinGW-w64 compilers and a Qt built for them. Both
# live in a kit folder outside the repository, looked for in $NORVEL_WINDOWS_KIT, else in
# shared/windows beside the repository's own folder. The kit brings the toolchain file proper.
if(DEFINED ENV{NORVEL_WINDOWS_KIT})
  set(_norvel_kit "$ENV{NORVEL_WINDOWS_KIT}")
else()
  get_filename_component(_norvel_kit "${CMAKE_CURRENT_LIST_DIR}/../../shared/windows" ABSOLUTE)
endif()
if(NOT EXISTS "${_norvel_kit}/mingw-w64.cmake")
  message(FATAL_ERROR
    "No Windows kit in ${_norvel_kit}: it needs mingw-w64.cmake and qt6-mingw/ (Qt for MinGW). "
    "Put it in shared/windows beside the repository's folder or name it in NORVEL_WINDOWS_KIT.")
endif()
include("${_norvel_kit}/mingw-w64.cmake")
