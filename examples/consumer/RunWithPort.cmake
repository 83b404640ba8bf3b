# Script mode: waits up to ten seconds for the echo server's port file, then runs CLIENT
# with the port as its argument (through EMULATOR, when set: a program and its arguments with
# | between them). It fails unless the client exits with 0 and its last line of output is
# "2024 hello", the message that the example sends and reads back.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
foreach(attempt RANGE 200)
  if(EXISTS ${PORT_FILE})
    break()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.05)
endforeach()
if(NOT EXISTS ${PORT_FILE})
  message(FATAL_ERROR "no port from the echo server in ${PORT_FILE}")
endif()
file(STRINGS ${PORT_FILE} port LIMIT_COUNT 1)
execute_process(COMMAND ${EMULATOR} ${CLIENT} ${port} RESULT_VARIABLE result
                OUTPUT_VARIABLE output)
message(STATUS "${CLIENT} ${port}:\n${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${CLIENT} ${port} exited with ${result}")
endif()
if(NOT output MATCHES "2024 hello\r?\n$")
  message(FATAL_ERROR "${CLIENT} ${port} did not print \"2024 hello\" last")
endif()
