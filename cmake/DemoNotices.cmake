# The project's licence and the third-party notices that go with the demo's install component
# (and so into the Windows ZIP): THIRD_PARTY_NOTICES is assembled at build time by
# write-notices.cmake from the licence files found here, and a missing one stops the configure.
# Included from demo/CMakeLists.txt, after the demo's font is known.

# The font's notice: Debian's copyright file of the package that holds it and the licence it
# names; another font needs its own.
set(wirekit_wine_font /usr/share/wine/fonts/sserife.fon)
if(WIREKIT_DEMO_FONT STREQUAL wirekit_wine_font)
  set(wirekit_font_notices_default
      "/usr/share/doc/fonts-wine/copyright;/usr/share/common-licenses/LGPL-2.1")
else()
  set(wirekit_font_notices_default "")
endif()
set(WIREKIT_DEMO_FONT_NOTICES "${wirekit_font_notices_default}"
    CACHE STRING "Files of the demo font's copyright and licence, copied into THIRD_PARTY_NOTICES")
set(WIREKIT_DEMO_FONT_SOURCE "" CACHE STRING
    "Where the demo font's source is, for THIRD_PARTY_NOTICES (found through dpkg for Wine's font)")
if(WIREKIT_DEMO_FONT_NOTICES STREQUAL "")
  message(FATAL_ERROR
          "The demo's font ${WIREKIT_DEMO_FONT} ships with the demo, so its licence must too: set "
          "WIREKIT_DEMO_FONT_NOTICES to its copyright and licence files and "
          "WIREKIT_DEMO_FONT_SOURCE to where its source is, or configure with "
          "-DWIREKIT_INSTALL=OFF.")
endif()
foreach(file IN LISTS WIREKIT_DEMO_FONT_NOTICES)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR
            "The demo font's licence file ${file} is missing (for Wine's font: the Debian "
            "packages fonts-wine and base-files); set WIREKIT_DEMO_FONT_NOTICES, or configure "
            "with -DWIREKIT_INSTALL=OFF.")
  endif()
endforeach()
set(wirekit_font_source "${WIREKIT_DEMO_FONT_SOURCE}")
if(wirekit_font_source STREQUAL "")
  # The package's own record of the source package it was built from.
  execute_process(COMMAND dpkg-query -S ${WIREKIT_DEMO_FONT} OUTPUT_VARIABLE font_package
                  RESULT_VARIABLE font_package_status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE ":.*" "" font_package "${font_package}")
  if(font_package_status EQUAL 0)
    execute_process(COMMAND dpkg-query -W "-f=\${Version} \${source:Package} \${source:Version}"
                            ${font_package}
                    OUTPUT_VARIABLE font_versions RESULT_VARIABLE font_package_status
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT font_package_status EQUAL 0 OR NOT font_versions MATCHES "^([^ ]+) ([^ ]+) ([^ ]+)$")
    message(FATAL_ERROR
            "dpkg names no package for the demo's font ${WIREKIT_DEMO_FONT}: set "
            "WIREKIT_DEMO_FONT_SOURCE to where its source is, or configure with "
            "-DWIREKIT_INSTALL=OFF.")
  endif()
  string(CONCAT wirekit_font_source
      "sserife.fon is ${WIREKIT_DEMO_FONT} of Debian's package ${font_package} "
      "${CMAKE_MATCH_1}, built from Debian's source package ${CMAKE_MATCH_2} "
      "${CMAKE_MATCH_3}, which holds the font's source (apt-get source "
      "${CMAKE_MATCH_2}=${CMAKE_MATCH_3}). It is licensed under the GNU Lesser General Public "
      "License, version 2.1 or (at your option) any later version, as the copyright file below "
      "says. The text of version 2.1 follows it.")
endif()
string(REPLACE ";" "|" wirekit_font_notices "${WIREKIT_DEMO_FONT_NOTICES}")

set(wirekit_notices_args "-DPRODUCT=wirekit-demo ${PROJECT_VERSION}"
                         "-DFONT_NOTICES=${wirekit_font_notices}"
                         "-DFONT_SOURCE=${wirekit_font_source}")
set(wirekit_notices_inputs ${WIREKIT_DEMO_FONT_NOTICES})
if(WIN32)
  # Everything is linked in statically (see the toolchain file and windows-libs.sh), so the
  # licences of FreeType, Allegro and the mingw-w64 runtime ship too: from the licence files
  # that windows-libs.sh keeps beside the libraries, and from Debian's mingw-w64 package.
  # Found again when a new prefix of windows-libs.sh has replaced the one found before.
  foreach(found IN ITEMS WIREKIT_FREETYPE_DOC_DIR WIREKIT_ALLEGRO_DOC_DIR WIREKIT_FREETYPE_HEADER)
    if(NOT EXISTS "${${found}}")
      unset(${found} CACHE)
    endif()
  endforeach()
  find_path(WIREKIT_FREETYPE_DOC_DIR FTL.TXT PATHS /share/doc/freetype /usr/share/doc/freetype
            DOC "Folder of FreeType's LICENSE.TXT, FTL.TXT, README.bdf, README.pcf and zlib.h")
  find_path(WIREKIT_ALLEGRO_DOC_DIR LICENSE.txt PATHS /share/doc/allegro5 /usr/share/doc/allegro5
            DOC "Folder of Allegro's LICENSE.txt")
  find_file(WIREKIT_FREETYPE_HEADER freetype/freetype.h HINTS ${FREETYPE_INCLUDE_DIRS}
            PATH_SUFFIXES freetype2
            DOC "FreeType's freetype.h, for the year of its credit line")
  set(WIREKIT_MINGW_COPYRIGHT /usr/share/doc/mingw-w64-i686-dev/copyright
      CACHE FILEPATH "Debian's copyright file of the mingw-w64 runtime and winpthreads")
  set(wirekit_notice_files ${WIREKIT_FREETYPE_DOC_DIR}/LICENSE.TXT ${WIREKIT_FREETYPE_DOC_DIR}/FTL.TXT
                           ${WIREKIT_FREETYPE_DOC_DIR}/README.bdf ${WIREKIT_FREETYPE_DOC_DIR}/README.pcf
                           ${WIREKIT_FREETYPE_DOC_DIR}/zlib.h ${WIREKIT_FREETYPE_HEADER}
                           ${WIREKIT_ALLEGRO_DOC_DIR}/LICENSE.txt ${WIREKIT_MINGW_COPYRIGHT})
  foreach(file IN LISTS wirekit_notice_files)
    if(NOT EXISTS "${file}" OR file MATCHES "-NOTFOUND")
      message(FATAL_ERROR
              "The licence file ${file} of a library linked into the Windows demo is missing: "
              "FreeType's and Allegro's come from their tarballs through scripts/windows-libs.sh "
              "(into <prefix>/share/doc; set WIREKIT_FREETYPE_DOC_DIR and WIREKIT_ALLEGRO_DOC_DIR "
              "for libraries from elsewhere), the runtime's from Debian's mingw-w64-i686-dev "
              "(WIREKIT_MINGW_COPYRIGHT).")
    endif()
  endforeach()
  if(NOT Allegro_VERSION)
    set(Allegro_VERSION 5)
  endif()
  execute_process(COMMAND dpkg-query -W -f=\${Version} mingw-w64-i686-dev
                  OUTPUT_VARIABLE wirekit_mingw_version ERROR_QUIET)
  if(wirekit_mingw_version STREQUAL "")
    set(wirekit_mingw_version "mingw-w64")
  else()
    set(wirekit_mingw_version "Debian ${wirekit_mingw_version}")
  endif()
  list(APPEND wirekit_notices_args -DSTATIC_LIBRARIES=ON
       "-DFREETYPE_DOC_DIR=${WIREKIT_FREETYPE_DOC_DIR}" "-DFREETYPE_HEADER=${WIREKIT_FREETYPE_HEADER}"
       "-DFREETYPE_VERSION=${FREETYPE_VERSION_STRING}" "-DALLEGRO_DOC_DIR=${WIREKIT_ALLEGRO_DOC_DIR}"
       "-DALLEGRO_VERSION=${Allegro_VERSION}" "-DMINGW_COPYRIGHT=${WIREKIT_MINGW_COPYRIGHT}"
       "-DMINGW_VERSION=${wirekit_mingw_version}")
  list(APPEND wirekit_notices_inputs ${wirekit_notice_files})
  # What the tests check the notices against, taken from the same files.
  set(d ${WIREKIT_FREETYPE_DOC_DIR})
  string(JOIN "\n" wirekit_notice_sources
         "whole\t${d}/LICENSE.TXT" "whole\t${d}/FTL.TXT" "credit\t${d}/FTL.TXT\t${WIREKIT_FREETYPE_HEADER}"
         "section\t${d}/README.bdf\tLicense\tCredits" "section\t${d}/README.pcf\tLicense\tCredits"
         "until\t${d}/zlib.h\t*/" "whole\t${WIREKIT_ALLEGRO_DOC_DIR}/LICENSE.txt"
         "debian\t${WIREKIT_MINGW_COPYRIGHT}\tmingw-w64-libraries/winpthreads/\ttests_pthread"
         "debian\t${WIREKIT_MINGW_COPYRIGHT}\t*"
         "debian-license\t${WIREKIT_MINGW_COPYRIGHT}\texpat\n")
  # Named for Windows, where a user opens them by double click.
  set(wirekit_notices_name THIRD_PARTY_NOTICES.txt)
  set(wirekit_license_name LICENSE.txt)
  # At the top of the ZIP, beside the bin folder.
  set(wirekit_notices_destination .)
else()
  list(APPEND wirekit_notices_args -DSTATIC_LIBRARIES=OFF)
  set(wirekit_notice_sources "")
  set(wirekit_notices_name THIRD_PARTY_NOTICES)
  set(wirekit_license_name LICENSE)
  set(wirekit_notices_destination ${CMAKE_INSTALL_DOCDIR})
endif()

string(APPEND wirekit_notice_sources "license\t${PROJECT_SOURCE_DIR}/LICENSE\n")
foreach(file IN LISTS WIREKIT_DEMO_FONT_NOTICES)
  string(APPEND wirekit_notice_sources "whole\t${file}\n")
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/notice-sources.txt "${wirekit_notice_sources}")

set(WIREKIT_DEMO_NOTICES ${CMAKE_CURRENT_BINARY_DIR}/${wirekit_notices_name})
add_custom_command(OUTPUT ${WIREKIT_DEMO_NOTICES}
                   COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${WIREKIT_DEMO_NOTICES}" ${wirekit_notices_args}
                           -P ${PROJECT_SOURCE_DIR}/cmake/write-notices.cmake
                   DEPENDS ${PROJECT_SOURCE_DIR}/cmake/write-notices.cmake ${wirekit_notices_inputs}
                   COMMENT "Writing the demo's third-party notices"
                   VERBATIM)
add_custom_target(demo_notices ALL DEPENDS ${WIREKIT_DEMO_NOTICES})
# The demo's install component and its package take the notices with the program: building the
# demo alone makes them too.
add_dependencies(demo demo_notices)
install(FILES ${WIREKIT_DEMO_NOTICES} DESTINATION ${wirekit_notices_destination}
        COMPONENT demo EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${wirekit_notices_destination}
        RENAME ${wirekit_license_name} COMPONENT demo EXCLUDE_FROM_ALL)

# The Linux component's notices (the ZIP's are checked by demo.package).
if(WIREKIT_BUILD_TESTS AND NOT WIN32)
  add_test(NAME demo.install
           COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/check-demo-install.sh ${PROJECT_BINARY_DIR}
                   ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DOCDIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/notice-sources.txt)
  set_tests_properties(demo.install PROPERTIES LABELS demo TIMEOUT 120)
endif()
