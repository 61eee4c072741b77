# Configures the project with a bad auth cookie list (NAMES, '|' for ';') and
# passes when the configuration fails with the setting's name in its error.
string(REPLACE "|" ";" names "${NAMES}")
file(REMOVE_RECURSE "${BINARY}")
execute_process(COMMAND "${CMAKE_COMMAND}" -G Ninja -S "${SOURCE}" -B "${BINARY}"
                        "-DOSTREL_AUTH_COOKIE_NAMES=${names}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${BINARY}")
if(result EQUAL 0)
  message(FATAL_ERROR "configuring with \"${names}\" succeeded")
endif()
if(NOT err MATCHES "OSTREL_AUTH_COOKIE_NAMES")
  message(FATAL_ERROR "configuring with \"${names}\" failed for another reason:\n${err}")
endif()
message(STATUS "refused: ${err}")
