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
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/wirekit)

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
