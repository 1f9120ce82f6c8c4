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
set(CPACK_PACKAGE_DESCRIPTION
    "A small single-window tool that reads the maker's update-information page, shows the\n\
latest version notes and downloads the Norvel 2009 antivirus and firewall upgrade\n\
packages, into the program's folder when it can be written and otherwise into the\n\
user's download folder.")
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
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-zenhei")

include(CPack)
