# Install rules and the Debian package. Included last from the top-level CMakeLists.txt,
# so every target it names already exists.
include(GNUInstallDirs)

install(TARGETS serial-communikation RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The rest is the Debian package, with the flags and tools of a Debian build.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()
# Relocations read-only and bound at start, as Debian's hardening flags link programs.
target_link_options(serial-communikation PRIVATE LINKER:-z,relro LINKER:-z,now)
# The menu entry's Exec= and Icon= name the program and the icon below by their plain names.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/serial-communikation.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/serial-communikation.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The id of the metainfo file is the program's reverse-DNS name; its <launchable> names the
# menu entry above.
set(TERVANE_APPSTREAM_ID io.github.seed61c9e96f.serial_communikation)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${TERVANE_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian wants the manual page and the changelog gzipped at maximum compression, with no name
# or time stamp in the header (-n), so every build of the package holds the same bytes.
find_program(TERVANE_GZIP gzip REQUIRED)
set(tervane_gz_dir ${CMAKE_BINARY_DIR}/packaging)
set(tervane_gz_files)
foreach(name serial-communikation.1 changelog)
    add_custom_command(
        OUTPUT ${tervane_gz_dir}/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${tervane_gz_dir}
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/${name}
                ${tervane_gz_dir}/${name}
        COMMAND ${TERVANE_GZIP} -9nf ${tervane_gz_dir}/${name}
        DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${name}
        VERBATIM)
    list(APPEND tervane_gz_files ${tervane_gz_dir}/${name}.gz)
endforeach()
add_custom_target(packaging_gz ALL DEPENDS ${tervane_gz_files})
install(FILES ${tervane_gz_dir}/serial-communikation.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${tervane_gz_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/serial-communikation)
# The "Recive" label is the window's own wording; lintian is told so.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/serial-communikation.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME serial-communikation)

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
# The terminal's emulator, named also when the program's code does not reach it yet, so the
# line never goes without it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libvterm0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Stripping leaves the compiler's .comment section, which Debian's packages do not carry.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip_comment.cmake)

include(CPack)

if(BUILD_TESTING)
    # Builds the package and checks what a user would get from it.
    add_test(NAME package
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_package.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(package PROPERTIES TIMEOUT 300)
endif()
