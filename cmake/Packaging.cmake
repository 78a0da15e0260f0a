# Debian package of whatever the install rules put in place, built with `cpack -G DEB`.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME charcount)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The charcount developers")
set(CPACK_PACKAGE_CONTACT "The charcount developers <charcount@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/charcount")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The first Debian revision of the upstream release, as the installed changelog.Debian says.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian wants the package description in English; the program itself speaks Russian.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live character counter")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small desktop program with a Russian interface: type or paste text
into its text box and a label shows how many characters the text holds,
updated with every change.")
# dpkg-shlibdeps turns the linked Qt and C++ runtime libraries into Depends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows' layouts are measured in these metric-compatible fonts, which the program
# substitutes for the fonts its texts ask for; without them captions overlap. Qt's own texts (the
# text box's edit menu, the message boxes' buttons) are Russian like every other, whatever the
# desktop's language, from Qt's translations.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-urw-base35, qt6-translations-l10n")
# Qt's wayland plugin, so that a Wayland desktop runs the program natively; without it the program
# runs on xcb, through Xwayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

include(CPack)
