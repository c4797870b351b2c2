# Install rules and the Debian package. Included last from the top-level CMakeLists.txt,
# so every target it names already exists.
include(GNUInstallDirs)

install(TARGETS serial-communikation RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The menu entry's Exec= and Icon= name the program and the icon below by their plain names.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/serial-communikation.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/serial-communikation.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME serial-communikation)
set(CPACK_PACKAGE_VENDOR "Tervane")
set(CPACK_PACKAGE_CONTACT "Seed 61c9e96f maintainers <maintainers@users.noreply.c-seed-61c9e96f.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop tool for talking to a device on a serial line")
set(CPACK_PACKAGE_DESCRIPTION
    "Serial Communikation opens a serial port (RS-232, USB serial adapters,\n"
    "pseudo-terminals), captures what the device sends, shows it cut into lines\n"
    "with optional time stamps, sends lines of text and saves the capture to a file.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# Packages land in build/package, apart from the build's own files.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# The test build carries debug info; the package does not need it.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps turns the linked libraries into the Depends line (libqt6widgets6, ...).
# The xcb platform plugin ships in libqt6gui6, which that line pulls in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

if(BUILD_TESTING)
    # Builds the package and checks what a user would get from it.
    add_test(NAME package
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_package.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(package PROPERTIES TIMEOUT 300)
endif()
