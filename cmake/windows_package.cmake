# The Windows package (cpack, ZIP), included by the top CMakeLists.txt in the
# Windows build after the install rules. One folder, to unpack anywhere:
# tarnwicket.exe (linked statically: it needs no DLL beyond Windows' own),
# README.md, the examples, and the manual page as plain text, since Windows
# has no reader for the page itself. tests/win32 lists and runs it under Wine.
find_program(TW_GROFF groff)
set(tw_page_text ${PROJECT_BINARY_DIR}/man/tarnwicket.txt)
if(TW_GROFF)
  # No overstriking or escape sequences: text any editor shows as it is.
  add_custom_command(
    OUTPUT ${tw_page_text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${TW_GROFF} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/man/tarnwicket.1 > ${tw_page_text}
    DEPENDS man/tarnwicket.1
    COMMENT "Manual page as plain text")
  add_custom_target(man_page_text ALL DEPENDS ${tw_page_text})
else()
  message(WARNING "groff not found: the Windows package will lack the manual page as text")
endif()

install(TARGETS tarnwicket RUNTIME DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
install(FILES README.md DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
if(TW_GROFF)
  install(FILES ${tw_page_text} DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
endif()
install(FILES examples/station.cfg examples/filters.rules examples/firmware.hex
        DESTINATION examples COMPONENT windows_zip EXCLUDE_FROM_ALL)

set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};windows_zip;/")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tarnwicket)
set(CPACK_PACKAGE_VERSION ${TW_PACKAGE_VERSION})
set(CPACK_PACKAGE_FILE_NAME tarnwicket-${TW_PACKAGE_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
