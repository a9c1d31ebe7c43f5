# Writes a text a Windows user opens with a double click: CR LF line ends,
# which every editor there shows as lines. A manual page is first rendered
# to plain text (no overstriking or escape sequences); any other file is
# taken as it is.
# Usage: cmake -DSOURCE=man/x.1 -DOUT=build/x.1.txt [-DGROFF=/usr/bin/groff] -P windows_text.cmake
foreach(var SOURCE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "windows_text.cmake: ${var} is not set")
  endif()
endforeach()
if(DEFINED GROFF)
  execute_process(COMMAND "${GROFF}" -man -Tascii -P-cbou "${SOURCE}"
                  OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "groff ${SOURCE} failed")
  endif()
else()
  file(READ "${SOURCE}" text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
