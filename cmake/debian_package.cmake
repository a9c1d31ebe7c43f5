# The Debian package (cpack -G DEB), included by the top CMakeLists.txt
# after the install rules, with TW_PACKAGE_VERSION and TW_GZIP set. The
# package holds what `cmake --install` puts under /usr, plus the changelog
# Debian wants of a package (a native one, as its version has no Debian
# revision: usr/share/doc/tarnwicket/changelog.gz) and lintian's overrides
# (usr/share/lintian/overrides/tarnwicket). `lintian` checks the result
# (tests/package).
set(TW_PACKAGE_MAINTAINER
    "Tarnwicket host utility developers <maintainers@users.noreply.c-seed-8735819e.example>"
    CACHE STRING "The Maintainer field of the Debian package")

# The changelog goes into the package only: a plain install has no use for
# the Debian one.
set(tw_changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(
  OUTPUT ${tw_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
  COMMAND ${TW_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog > ${tw_changelog}
  DEPENDS cmake/debian/changelog
  COMMENT "Debian changelog.gz")
add_custom_target(debian_changelog ALL DEPENDS ${tw_changelog})
install(FILES ${tw_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
# Lintian's overrides of the package, each with why it does not apply.
install(FILES cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME tarnwicket COMPONENT debian EXCLUDE_FROM_ALL)
# Every component a plain install has, then the package's own.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwicket)
set(CPACK_PACKAGE_VERSION ${TW_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT ${TW_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "host utility for the Tarnwicket packet-radio station device")
# CPack puts the summary first and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tarnwicket compiles station configuration and packet filter rules files,
connects to a Tarnwicket over a serial port (COMn or a device path),
downloads configuration and rules over a checked packet protocol and
replaces the device firmware from an Intel HEX file.

tarnwicket-emu plays the device on a pseudo-terminal, so that the utility
can be tried without hardware.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TW_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
# A cross build names the architecture it was built for (its toolchain file
# sets it); otherwise CPack asks dpkg for the machine's own.
if(TW_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TW_DEBIAN_ARCHITECTURE})
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# What a Debian package is expected to be: programs without their symbol
# tables, files and folders owned by root with the usual modes whatever the
# umask of the one who builds it, and control files of mode 0644.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link (the C++ runtime, and whatever the
# console comes to use) are found by dpkg-shlibdeps where it is
# installed (dpkg-dev); without it, the runtime is named by hand.
find_program(TW_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TW_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
