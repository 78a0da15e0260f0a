# Installs the program with its desktop integration: menu entry, themed icons, AppStream data.
# Included from the top level once the charcount target exists.

include(GNUInstallDirs)

set(_charcount_resources "${PROJECT_SOURCE_DIR}/resources")

install(TARGETS charcount RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

install(FILES "${_charcount_resources}/charcount.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

# The PNGs are rendered once and committed, so installing needs no SVG renderer.
foreach(_size IN ITEMS 16 22 24 32 48 64 128 256)
    install(FILES "${_charcount_resources}/icons/charcount-${_size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps"
            RENAME charcount.png)
endforeach()
install(FILES "${_charcount_resources}/icons/charcount.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

# AppStream tools look the file up by the component id.
install(FILES "${_charcount_resources}/charcount.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo"
        RENAME org.example.charcount.metainfo.xml)
