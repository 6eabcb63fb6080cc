# Install rules and the Debian package (`make package`). Everything lands under the prefix: the executable
# in bin, the web process extension in lib/morvane/web-extensions (the shell looks there, relative to the
# executable, when no web-extensions folder sits beside it), the icon in the hicolor theme, the desktop
# entry and the AppStream metainfo. The autostart entry is the user's own, written by the app at its first
# start with the path of the executable that runs.
set(MORVANE_APP_ID com.kelto.morvane)

install(TARGETS morvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS morvane-frozen-screen LIBRARY DESTINATION ${MORVANE_INSTALLED_EXTENSION_DIR})

foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/hicolor/${size}x${size}/morvane.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${MORVANE_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${MORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_SOURCE_DIR}/packaging/${MORVANE_APP_ID}.metainfo.xml
  ${CMAKE_BINARY_DIR}/packaging/${MORVANE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${MORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The Debian package: the libraries' packages come from dpkg-shlibdeps over what is installed; ffmpeg is
# run as a program, so it is named by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR "Kelto")
set(CPACK_PACKAGE_CONTACT "Morvane developers <morvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Screen capture, recording and annotation in the tray")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
