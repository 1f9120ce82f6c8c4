# The Debian package, made by CPack from the install rules (scripts/package runs it):
# norvel-dl_<version>_<arch>.deb with the stripped program, its menu entry, icons and AppStream
# data. Its dependencies are the shared libraries the program links (found by dpkg-shlibdeps)
# and a font that covers simplified Chinese, without which every text of the window is a box.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvel-dl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quarvo)
set(CPACK_PACKAGE_CONTACT "Quarvo <support@quarvo.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fetches the newest Norvel 2009 upgrade packages")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "A small single-window tool that reads the maker's update-information page,\n\
shows the latest version notes and downloads the Norvel 2009 antivirus and\n\
firewall upgrade packages, into the program's folder when it can be written\n\
and otherwise into the user's download folder. With options it does the same\n\
from the command line, for scripts and scheduled jobs (see norvel-dl(1)).")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${HOME_PAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Faces in which the widest status message fits the status line (measured at 12 pixels, 241
# available): Noto Sans Mono CJK SC 240, WenQuanYi Zen Hei Mono 240. WenQuanYi Micro Hei (262, and
# 257 for its Mono face) cuts it, so fonts-wqy-microhei cannot stand in.
# libcurl is loaded when the first transfer starts, not linked, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85), fonts-noto-cjk | fonts-wqy-zenhei")

# What Debian asks of every package besides the program: the copyright file and the changelog
# in its documentation folder, the changelog compressed as dpkg's tools expect (gzip -9n: no
# name, no time stamp, so that two builds make the same bytes). There are no maintainer scripts:
# the window's module is a private one, loaded by its path next to the program (WindowLoader),
# so the dynamic linker's cache (ldconfig) has nothing to know of it.
include(GNUInstallDirs)
if(UNIX AND NOT APPLE)
  set(NORVEL_DEB_DOC_DIR ${CMAKE_BINARY_DIR}/packaging/doc)
  file(MAKE_DIRECTORY ${NORVEL_DEB_DOC_DIR})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
                 ${NORVEL_DEB_DOC_DIR}/changelog @ONLY)
  execute_process(COMMAND gzip -9n -c ${NORVEL_DEB_DOC_DIR}/changelog
                  OUTPUT_FILE ${NORVEL_DEB_DOC_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
                ${NORVEL_DEB_DOC_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvel-dl)
  # A systemd service and timer for a machine that keeps the packages in a shared folder, as
  # examples for the administrator to copy into /etc/systemd/system: nothing is enabled by the
  # package, which has no maintainer scripts to do so.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/norvel-dl-mirror.service
                ${PROJECT_SOURCE_DIR}/packaging/systemd/norvel-dl-mirror.timer
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvel-dl/examples)
endif()

include(CPack)
