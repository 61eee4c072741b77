# Script mode: runs PROGRAM through EMULATOR and expects start-up to fail
# cleanly: exit status 101 and one fatal line on standard error.
execute_process(COMMAND ${EMULATOR} ${PROGRAM}
                RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_VARIABLE output TIMEOUT 150)
# Wine's own diagnostics go to the same stream; keep the program's lines.
string(REGEX MATCHALL "[^\n]*(fatal|WebView2)[^\n]*" lines "${errors}")
message(STATUS "exit status: ${status}")
message(STATUS "program lines: ${lines}")
if(NOT status STREQUAL "101")
  message(FATAL_ERROR "expected exit status 101, got '${status}'\n${errors}")
endif()
if(NOT errors MATCHES "WebView2")
  message(FATAL_ERROR "no fatal line naming WebView2 on standard error:\n${errors}")
endif()
