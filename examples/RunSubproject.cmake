# Script mode: configures, builds and installs examples/subproject, a parent project that
# takes this tree in with add_subdirectory, then checks that the parent's program is all
# that was installed: wirekit installs nothing of its own unless the parent asks.
file(REMOVE_RECURSE ${WORK_DIR})
# A single-config build without a build type has no configuration to name.
set(config)
if(NOT CONFIG STREQUAL "")
  set(config --config ${CONFIG})
endif()
foreach(step IN ITEMS configure build install)
  if(step STREQUAL configure)
    set(command ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/subproject -B ${WORK_DIR}/build
                -G ${GENERATOR} "-DCMAKE_BUILD_TYPE=${CONFIG}" -D CMAKE_CXX_COMPILER=${CXX}
                -D WIREKIT_SOURCE_DIR=${SOURCE_DIR})
  elseif(step STREQUAL build)
    set(command ${CMAKE_COMMAND} --build ${WORK_DIR}/build ${config})
  else()
    set(command ${CMAKE_COMMAND} --install ${WORK_DIR}/build ${config}
                --prefix ${WORK_DIR}/prefix)
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the parent project's ${step} failed (${rc})")
  endif()
endforeach()
file(GLOB_RECURSE installed RELATIVE ${WORK_DIR}/prefix ${WORK_DIR}/prefix/*)
if(NOT installed MATCHES "packet_roundtrip" OR installed MATCHES "wirekit")
  message(FATAL_ERROR "the parent installed: ${installed}")
endif()
message(STATUS "the parent installed only: ${installed}")
