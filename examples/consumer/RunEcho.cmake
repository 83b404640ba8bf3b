# Script mode: runs the echo server and the client side by side (one pipeline,
# so both start together and the script waits for both), then checks both
# exited with 0. EMULATOR, when set, runs the programs (a cross build's Wine).
set(port_file ${WORK_DIR}/echo_server.port)
file(REMOVE ${port_file})
execute_process(COMMAND ${EMULATOR} ${SERVER} ${port_file}
                COMMAND ${EMULATOR} ${CLIENT} ${port_file}
                RESULTS_VARIABLE results
                TIMEOUT 60)
file(REMOVE ${port_file})
list(GET results 0 server)
list(GET results 1 client)
if(NOT server EQUAL 0 OR NOT client EQUAL 0)
  message(FATAL_ERROR "echo_server exited with ${server}, packet_echo with ${client}")
endif()
