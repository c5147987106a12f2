# cmake -DOUTPUT=<file> -DPARTS=<list file> -P notices.cmake, the list one part a line:
# <title>|<licence file>.
# Writes the notices of the third-party parts that the Windows program links or
# ships: for each part its name and its licence text, as the part's own files give it.
file(WRITE ${OUTPUT}.lf "Third-party notices for Quorin on Windows\n"
                     "=========================================\n\n"
                     "quorin.exe links the parts below or carries them in its packed web files;\n"
                     "WebView2Loader.dll ships beside it. Each part's licence follows its name.\n")
file(STRINGS ${PARTS} parts)
foreach(part IN LISTS parts)
  string(REPLACE "|" ";" fields "${part}")
  list(GET fields 0 title)
  list(GET fields 1 licence)
  if(NOT EXISTS "${licence}")
    message(FATAL_ERROR "The licence of ${title} is missing: ${licence}")
  endif()
  file(READ "${licence}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  file(APPEND ${OUTPUT}.lf "\n\n================================================================\n${title}\n"
                        "================================================================\n\n${text}")
endforeach()
# Windows line ends throughout.
file(READ ${OUTPUT}.lf text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
file(REMOVE ${OUTPUT}.lf)
