# Script mode: install, configure and build the consumer, then run its tests.
# CROSS_CACHE, when set, is an initial cache with the cross build's toolchain and emulator.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

set(cross)
if(CROSS_CACHE)
  set(cross -C ${CROSS_CACHE})
endif()

file(REMOVE_RECURSE ${STAGE} ${CONSUMER_BUILD})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE} --config ${CONFIG})
run(${CMAKE_COMMAND} ${cross} -S ${SOURCE_DIR} -B ${CONSUMER_BUILD} -G ${GENERATOR}
    -D CMAKE_PREFIX_PATH=${STAGE} -D CMAKE_BUILD_TYPE=${CONFIG}
    -D CMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${SHARED_LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${CONSUMER_BUILD})
run(${CMAKE_CTEST_COMMAND} --test-dir ${CONSUMER_BUILD} --output-on-failure --no-tests=error)
