# Script mode: install, configure and build the consumer, then run its tests.
# CROSS_CACHE, when set, is an initial cache with the cross build's toolchain and emulator.
# CONFIG is the configuration to install, build and test (multi-config generators need it
# at each step). With PKG_CONFIG set, the echo example is built again from the installed
# wirekit.pc alone, by the compiler directly, and run against the echo server.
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
# A single-config build without a build type has no configuration to name.
set(config)
set(test_config)
if(NOT CONFIG STREQUAL "")
  set(config --config ${CONFIG})
  set(test_config -C ${CONFIG})
endif()

file(REMOVE_RECURSE ${STAGE} ${CONSUMER_BUILD})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE} ${config})
run(${CMAKE_COMMAND} ${cross} -S ${SOURCE_DIR} -B ${CONSUMER_BUILD} -G ${GENERATOR}
    "-DCMAKE_PREFIX_PATH=${STAGE}" "-DCMAKE_BUILD_TYPE=${CONFIG}"
    -D CMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${SHARED_LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${CONSUMER_BUILD} ${config})
run(${CMAKE_CTEST_COMMAND} --test-dir ${CONSUMER_BUILD} ${test_config} --output-on-failure
    --no-tests=error)

if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${STAGE}/${LIBDIR}/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs wirekit OUTPUT_VARIABLE flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config found no wirekit in ${STAGE}/${LIBDIR}/pkgconfig")
  endif()
  message(STATUS "pkg-config --cflags --libs wirekit: ${flags}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
  set(out ${CONSUMER_BUILD}/pkg-config)
  file(MAKE_DIRECTORY ${out})
  # Shared libraries are found at run time through the rpath, as the README tells users;
  # static ones ignore it.
  foreach(program IN ITEMS echo_server quick_start)
    run(${CXX} -std=c++20 ${cxx_flags} -o ${out}/${program} ${SOURCE_DIR}/${program}.cpp
        ${flags} -Wl,-rpath,${STAGE}/${LIBDIR})
  endforeach()
  run(${CMAKE_COMMAND} -DSERVER=${out}/echo_server -DCLIENT=${out}/quick_start
      -DPORT_ARGUMENT=ON -DWORK_DIR=${out} -P ${SOURCE_DIR}/RunEcho.cmake)
endif()
