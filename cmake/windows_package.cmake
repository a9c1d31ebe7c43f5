# The Windows package (cpack, ZIP), included by the top CMakeLists.txt in the
# Windows build after the install rules. One folder, to unpack anywhere:
# tarnwicket.exe (linked statically: it needs no DLL beyond Windows' own),
# the operator's README as README.txt, the three manual pages as plain text
# (Windows has no reader for the pages themselves) and the examples, all
# text with CR LF line ends. The developer pages stay out. tests/win32 lists
# and runs it under Wine.
find_program(TW_GROFF groff)
set(tw_readme_text ${PROJECT_BINARY_DIR}/doc/README.txt)
add_custom_command(
  OUTPUT ${tw_readme_text}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/README.md -DOUT=${tw_readme_text}
          -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
  DEPENDS README.md cmake/windows_text.cmake
  COMMENT "README as Windows text")
set(tw_windows_texts ${tw_readme_text})
if(TW_GROFF)
  foreach(page tarnwicket.1 tarnwicket.5 tarnwicket-emu.1)
    set(text ${PROJECT_BINARY_DIR}/doc/${page}.txt)
    add_custom_command(
      OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/man/${page} -DOUT=${text} -DGROFF=${TW_GROFF}
              -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
      DEPENDS man/${page} cmake/windows_text.cmake
      COMMENT "Manual page ${page} as Windows text")
    list(APPEND tw_windows_texts ${text})
  endforeach()
else()
  message(WARNING "groff not found: the Windows package will lack the manual pages as text")
endif()
add_custom_target(windows_texts ALL DEPENDS ${tw_windows_texts})

install(TARGETS tarnwicket RUNTIME DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
install(FILES ${tw_windows_texts} DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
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
