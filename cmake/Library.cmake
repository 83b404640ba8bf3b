# wirekit_library(NAME SOURCES src... HEADERS header...): a toolkit library target
# wirekit_NAME with the alias wirekit::NAME, its public headers (wirekit/NAME/... under
# include/) as a file set rooted at include/, the project's warnings, and a place in the
# exported package. Its sources and internal headers ("net/socket_layer.h") are found from
# the top of the tree, for the library's own build only; they are never installed.
# Static by default (BUILD_SHARED_LIBS=ON gives shared ones on ELF platforms), and
# position-independent either way, so that the static libraries link into a user's
# shared library too. Symbols are hidden unless a header marks them with the library's
# export macro (wirekit/packet/export.h, wirekit/net/export.h): a shared library exports its public API
# and nothing of its internals.
function(wirekit_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;HEADERS")
  set(target wirekit_${name})
  add_library(${target} ${ARG_SOURCES})
  add_library(wirekit::${name} ALIAS ${target})
  # Shared libraries carry the version; 0.x releases may change the interface at each minor
  # step, as the package's SameMinorVersion compatibility says.
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name} OUTPUT_NAME ${target}
                        POSITION_INDEPENDENT_CODE ON VERSION ${PROJECT_VERSION}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                        SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  list(TRANSFORM ARG_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/include/wirekit/${name}/)
  target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}/include
                 FILES ${ARG_HEADERS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_features(${target} PUBLIC cxx_std_20)
  wirekit_warnings(${target})
  set_property(GLOBAL APPEND PROPERTY WIREKIT_EXPORTED_TARGETS_PROP ${target})
endfunction()
