# Installs the toolkit libraries with an exported, namespaced package config, so
# another project can find_package(wirekit) and link wirekit::packet and wirekit::net.
include(CMakePackageConfigHelpers)

get_property(WIREKIT_EXPORTED_TARGETS GLOBAL PROPERTY WIREKIT_EXPORTED_TARGETS_PROP)
set(WIREKIT_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/wirekit)

install(TARGETS ${WIREKIT_EXPORTED_TARGETS}
        EXPORT wirekitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT wirekitTargets NAMESPACE wirekit:: DESTINATION ${WIREKIT_CONFIG_DIR})

configure_package_config_file(cmake/wirekitConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/wirekitConfig.cmake
                              INSTALL_DESTINATION ${WIREKIT_CONFIG_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/wirekitConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/wirekitConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/wirekitConfigVersion.cmake
        DESTINATION ${WIREKIT_CONFIG_DIR})

# The project's licence (MIT) beside the package.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# wirekit.pc for builds without CMake: headers are included as "wirekit/net/tcp_connection.h"
# and "wirekit/packet/packet.h" from include. The prefix is found from the file's own place, so
# that an installed tree can move.
set(WIREKIT_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${WIREKIT_PC_DIR}")
  set(WIREKIT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH to_prefix "/${WIREKIT_PC_DIR}" "/")
  string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
  set(WIREKIT_PC_PREFIX "\${pcfiledir}/${to_prefix}")
endif()
foreach(dir IN ITEMS INCLUDEDIR LIBDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(WIREKIT_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(WIREKIT_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# Windows builds are static, so their users link the sockets library themselves;
# elsewhere lookups by name need the threads library.
set(WIREKIT_PC_SYSTEM_LIBS)
if(WIN32)
  set(WIREKIT_PC_SYSTEM_LIBS " -lws2_32")
else()
  set(WIREKIT_PC_SYSTEM_LIBS " -pthread")
endif()
configure_file(cmake/wirekit.pc.in ${CMAKE_CURRENT_BINARY_DIR}/wirekit.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/wirekit.pc DESTINATION ${WIREKIT_PC_DIR})
