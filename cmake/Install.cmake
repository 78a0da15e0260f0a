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

# Debian's documentation of the package: the licence in machine-readable form, the changelog and
# the manual page, the last two compressed the reproducible way Debian wants (no name, no time).
set(_charcount_packaging "${PROJECT_SOURCE_DIR}/packaging")
set(_charcount_compressed)
foreach(_file IN ITEMS changelog.Debian charcount.1)
    set(_output "${PROJECT_BINARY_DIR}/${_file}.gz")
    add_custom_command(OUTPUT "${_output}"
        COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh "${_charcount_packaging}/${_file}" "${_output}"
        DEPENDS "${_charcount_packaging}/${_file}"
        VERBATIM)
    list(APPEND _charcount_compressed "${_output}")
endforeach()
add_custom_target(charcount_docs ALL DEPENDS ${_charcount_compressed})
install(FILES "${_charcount_packaging}/copyright" "${PROJECT_BINARY_DIR}/changelog.Debian.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES "${PROJECT_BINARY_DIR}/charcount.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# Lintian's tags that do not apply to this package, each with its reason.
install(FILES "${_charcount_packaging}/lintian-overrides"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME charcount)
