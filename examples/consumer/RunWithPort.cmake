# Script mode: waits up to ten seconds for the echo server's port file, then runs CLIENT
# with the port as its argument (through EMULATOR, when set: a program and its arguments with
# | between them) and exits with its status.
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
execute_process(COMMAND ${EMULATOR} ${CLIENT} ${port} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${CLIENT} ${port} exited with ${result}")
endif()
