# Runs a program and passes when it exits with the expected code and its output
# matches a regular expression; a crash fails.
#   cmake -DPROGRAM=<file> [-DARGS=<;-list>] -DEXIT_CODE=<n> [-DOUTPUT=<regex>]
#         [-DUNSET_DISPLAY=ON] -P expect_exit.cmake
if(UNSET_DISPLAY)
  unset(ENV{DISPLAY})
endif()
execute_process(COMMAND ${PROGRAM} ${ARGS} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT code STREQUAL "${EXIT_CODE}")
  message(FATAL_ERROR "${PROGRAM} ended with \"${code}\", not exit code ${EXIT_CODE}")
endif()
if(DEFINED OUTPUT AND NOT out MATCHES "${OUTPUT}")
  message(FATAL_ERROR "${PROGRAM} did not write \"${OUTPUT}\"")
endif()
