# Script mode: runs the echo server and the client side by side (one pipeline,
# so both start together and the script waits for both), then checks both
# exited with 0. EMULATOR, when set, runs the programs (a cross build's Wine). The client
# gets the port file's name, or with PORT_ARGUMENT set the port itself.
get_filename_component(name ${CLIENT} NAME_WE)
set(port_file ${WORK_DIR}/${name}.port)
file(REMOVE ${port_file})
set(client ${EMULATOR} ${CLIENT} ${port_file})
if(PORT_ARGUMENT)
  # The emulator is a list (a program and its arguments): passed on with | between them.
  string(REPLACE ";" "|" emulator "${EMULATOR}")
  set(client ${CMAKE_COMMAND} "-DEMULATOR=${emulator}" -DCLIENT=${CLIENT} -DPORT_FILE=${port_file}
             -P ${CMAKE_CURRENT_LIST_DIR}/RunWithPort.cmake)
endif()
execute_process(COMMAND ${EMULATOR} ${SERVER} ${port_file}
                COMMAND ${client}
                RESULTS_VARIABLE results
                TIMEOUT 60)
file(REMOVE ${port_file})
list(GET results 0 server)
list(GET results 1 client)
if(NOT server EQUAL 0 OR NOT client EQUAL 0)
  message(FATAL_ERROR "echo_server exited with ${server}, ${name} with ${client}")
endif()
