# Writes a manual page as it is installed: the footer of its .TH line gets
# the version the program reports, and the page is compressed as Debian
# wants it (gzip -9n: the smallest, with no name or time stamp inside, so
# the same page always gives the same bytes).
# Usage: cmake -DPAGE=man/x.1 -DOUT=build/man/x.1.gz -DVERSION=2.2b -DGZIP=/bin/gzip -P man_page.cmake
foreach(var PAGE OUT VERSION GZIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "man_page.cmake: ${var} is not set")
  endif()
endforeach()
file(READ "${PAGE}" text)
# The source page's footer names the program alone, so that it holds no
# version that could fall behind the program's.
string(REGEX REPLACE "^(\\.TH [A-Z-]+ [1-8] \"[^\"]*\" \"tarnwicket)\"" "\\1 ${VERSION}\"" stamped "${text}")
if(stamped STREQUAL text)
  message(FATAL_ERROR "${PAGE}: the first line is not .TH NAME SECTION \"date\" \"tarnwicket\" ...")
endif()
string(REGEX REPLACE "\\.gz$" "" plain "${OUT}")
file(WRITE "${plain}" "${stamped}")
execute_process(COMMAND "${GZIP}" -9nf "${plain}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${plain} failed")
endif()
