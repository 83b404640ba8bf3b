# What goes with the demo's install component (and so into the Windows ZIP) beside the program
# and its font: the project's licence, the third-party notices, the font's source, and on
# Windows a README for the person who unpacks it. THIRD_PARTY_NOTICES is assembled at build time
# by write-notices.cmake from the licence files found here (a missing one stops the configure),
# and the font's source is taken at build time by take-font-source.cmake; without it the
# component is not installed and no package is made.
# Included from demo/CMakeLists.txt, after the demo's font is known and before the component's
# other install rules.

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
set(WIREKIT_DEMO_FONT_SOURCE_DIR "" CACHE PATH
    "Folder of the demo font's source, shipped beside the notices as source/ (for Wine's font, \
taken at build time from the Debian source package it was built from)")
if(DEFINED ENV{WIREKIT_BUILD_ROOT})
  set(wirekit_download_root_default "$ENV{WIREKIT_BUILD_ROOT}")
else()
  set(wirekit_download_root_default "${PROJECT_BINARY_DIR}")
endif()
set(WIREKIT_DOWNLOAD_ROOT "${wirekit_download_root_default}" CACHE PATH
    "Folder that keeps the Debian sources fetched for the demo's packages (font-source/ in it)")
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

# The package's own record of the source package it was built from.
set(wirekit_font_package "")
execute_process(COMMAND dpkg-query -S ${WIREKIT_DEMO_FONT} OUTPUT_VARIABLE font_package
                RESULT_VARIABLE font_package_status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE ":.*" "" font_package "${font_package}")
if(font_package_status EQUAL 0)
  execute_process(COMMAND dpkg-query -W "-f=\${Version} \${source:Package} \${source:Version}"
                          ${font_package}
                  OUTPUT_VARIABLE font_versions RESULT_VARIABLE font_package_status
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(font_package_status EQUAL 0 AND font_versions MATCHES "^([^ ]+) ([^ ]+) ([^ ]+)$")
    set(wirekit_font_package "${font_package}")
    set(wirekit_font_package_version "${CMAKE_MATCH_1}")
    set(wirekit_font_source_package "${CMAKE_MATCH_2}")
    set(wirekit_font_source_version "${CMAKE_MATCH_3}")
  endif()
endif()
# The font's source: a folder given, or for Wine's font the files of the source package.
set(wirekit_font_source_from "${WIREKIT_DEMO_FONT_SOURCE_DIR}")
if(wirekit_font_source_from STREQUAL "" AND WIREKIT_DEMO_FONT STREQUAL wirekit_wine_font)
  if(wirekit_font_package STREQUAL "")
    message(FATAL_ERROR
            "dpkg names no package for the demo's font ${WIREKIT_DEMO_FONT}, so its source cannot "
            "be taken from it: set WIREKIT_DEMO_FONT_SOURCE_DIR to a folder with the font's "
            "source, or configure with -DWIREKIT_INSTALL=OFF.")
  endif()
  set(wirekit_font_source_fetched ON)
else()
  set(wirekit_font_source_fetched OFF)
endif()
set(wirekit_font_source "${WIREKIT_DEMO_FONT_SOURCE}")
if(wirekit_font_source STREQUAL "")
  if(wirekit_font_package STREQUAL "")
    message(FATAL_ERROR
            "dpkg names no package for the demo's font ${WIREKIT_DEMO_FONT}: set "
            "WIREKIT_DEMO_FONT_SOURCE to where its source is, or configure with "
            "-DWIREKIT_INSTALL=OFF.")
  endif()
  string(CONCAT wirekit_font_source
      "sserife.fon is a font of Debian's package ${wirekit_font_package} "
      "${wirekit_font_package_version}, built from Debian's source package "
      "${wirekit_font_source_package} ${wirekit_font_source_version}. It is licensed under the "
      "GNU Lesser General Public License, version 2.1 or (at your option) any later version, as "
      "the copyright paragraphs below say. The text of version 2.1 follows them.")
endif()
if(NOT wirekit_font_source_from STREQUAL "" OR wirekit_font_source_fetched)
  string(APPEND wirekit_font_source
         " The font's source is in the folder \"source\" beside this file: its .sfd file and "
         "the steps that make sserife.fon of it (source/README.txt says which and how).")
  if(wirekit_font_source_fetched)
    string(APPEND wirekit_font_source
           " The rest of Wine's source is in the same source package (apt-get source "
           "${wirekit_font_source_package}=${wirekit_font_source_version} on Debian).")
  endif()
  set(wirekit_font_source_shipped ON)
else()
  set(wirekit_font_source_shipped OFF)
endif()
string(REPLACE ";" "|" wirekit_font_notices "${WIREKIT_DEMO_FONT_NOTICES}")

if(WIN32)
  # Named for Windows, where a user opens them by double click, at the top of the ZIP beside
  # demo.exe, and with the line ends that every Notepad shows.
  set(wirekit_notices_name THIRD_PARTY_NOTICES.txt)
  set(wirekit_license_name LICENSE.txt)
  set(wirekit_notices_destination .)
  set(wirekit_newline CRLF)
  set(wirekit_font_place "beside demo.exe")
else()
  set(wirekit_notices_name THIRD_PARTY_NOTICES)
  set(wirekit_license_name LICENSE)
  set(wirekit_notices_destination ${CMAKE_INSTALL_DOCDIR})
  set(wirekit_newline LF)
  set(wirekit_font_place "in ${WIREKIT_DEMO_FONT_DESTINATION}")
endif()

# --- the font's source, taken at build time --------------------------------------------------
set(WIREKIT_DEMO_FONT_SOURCE_STAGE ${CMAKE_CURRENT_BINARY_DIR}/font-source)
# The font's own file name, which Wine's build names in the .sfd files it is made from.
get_filename_component(wirekit_font_file_name "${WIREKIT_DEMO_FONT}" NAME)
set(wirekit_font_source_reason ${CMAKE_CURRENT_BINARY_DIR}/font-source.unavailable)
if(wirekit_font_source_shipped)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/font-source.stamp)
  set(take ${CMAKE_COMMAND} "-DSCRIPT=${PROJECT_SOURCE_DIR}/scripts/font-source.sh"
           "-DROOT=${WIREKIT_DOWNLOAD_ROOT}" "-DPACKAGE=${wirekit_font_source_package}"
           "-DVERSION=${wirekit_font_source_version}" "-DFONT=${wirekit_font_file_name}"
           "-DFROM=${wirekit_font_source_from}" "-DOUTPUT=${WIREKIT_DEMO_FONT_SOURCE_STAGE}"
           "-DREASON=${wirekit_font_source_reason}" "-DSTAMP=${stamp}"
           -DNEWLINE=${wirekit_newline} -P ${PROJECT_SOURCE_DIR}/cmake/take-font-source.cmake)
  add_custom_command(OUTPUT ${stamp}
                     COMMAND ${take}
                     DEPENDS ${PROJECT_SOURCE_DIR}/scripts/font-source.sh
                             ${PROJECT_SOURCE_DIR}/cmake/take-font-source.cmake
                     COMMENT "Taking the demo font's source"
                     VERBATIM)
  add_custom_target(demo_font_source ALL DEPENDS ${stamp})
  # Nothing of the component is installed, and no package made, without it; a build of the
  # demo alone has not taken it yet, so the install does.
  set(take_quoted "")
  foreach(word IN LISTS take)
    string(APPEND take_quoted " [==[${word}]==]")
  endforeach()
  install(CODE "set(STAGE [==[${WIREKIT_DEMO_FONT_SOURCE_STAGE}]==])
                set(REASON_FILE [==[${wirekit_font_source_reason}]==])
                set(TAKE${take_quoted})
                include([==[${PROJECT_SOURCE_DIR}/cmake/require-font-source.cmake]==])"
          COMPONENT demo EXCLUDE_FROM_ALL)
  install(DIRECTORY ${WIREKIT_DEMO_FONT_SOURCE_STAGE}/
          DESTINATION ${wirekit_notices_destination}/source
          FILE_PERMISSIONS ${WIREKIT_FILE_PERMISSIONS}
          DIRECTORY_PERMISSIONS ${WIREKIT_PROGRAM_PERMISSIONS}
          COMPONENT demo EXCLUDE_FROM_ALL)
endif()

# --- the notices ---------------------------------------------------------------------------------
set(wirekit_notices_args "-DPRODUCT=wirekit-demo ${PROJECT_VERSION}"
                         "-DFONT_NOTICES=${wirekit_font_notices}"
                         "-DFONT_SOURCE=${wirekit_font_source}" "-DFONT_FILE=${WIREKIT_DEMO_FONT}"
                         "-DFONT_PACKAGE=${wirekit_font_package} ${wirekit_font_package_version}"
                         "-DFONT_PLACE=${wirekit_font_place}" -DNEWLINE=${wirekit_newline})
if(wirekit_font_source_fetched)
  # The paragraphs of the font package's copyright file that cover the font's source.
  list(APPEND wirekit_notices_args "-DFONT_SOURCE_PATHS=fonts/|tools/sfnt2fon/")
endif()
set(wirekit_notices_inputs ${WIREKIT_DEMO_FONT_NOTICES} ${WIREKIT_DEMO_FONT})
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
  # Which parts of the runtime are in demo.exe, the linker says in its map.
  set(wirekit_mingw_chosen ${CMAKE_CURRENT_BINARY_DIR}/mingw-paragraphs.txt)
  list(APPEND wirekit_notices_args -DSTATIC_LIBRARIES=ON
       "-DFREETYPE_DOC_DIR=${WIREKIT_FREETYPE_DOC_DIR}" "-DFREETYPE_HEADER=${WIREKIT_FREETYPE_HEADER}"
       "-DFREETYPE_VERSION=${FREETYPE_VERSION_STRING}" "-DALLEGRO_DOC_DIR=${WIREKIT_ALLEGRO_DOC_DIR}"
       "-DALLEGRO_VERSION=${Allegro_VERSION}" "-DMINGW_COPYRIGHT=${WIREKIT_MINGW_COPYRIGHT}"
       "-DMINGW_VERSION=${wirekit_mingw_version}" "-DLINK_MAP=${WIREKIT_DEMO_LINK_MAP}")
  list(APPEND wirekit_notices_inputs ${wirekit_notice_files})
  # What the tests check the notices against, taken from the same files and the link map.
  set(d ${WIREKIT_FREETYPE_DOC_DIR})
  string(JOIN "\n" wirekit_notice_sources
         "whole\t${d}/LICENSE.TXT" "whole\t${d}/FTL.TXT" "credit\t${d}/FTL.TXT\t${WIREKIT_FREETYPE_HEADER}"
         "section\t${d}/README.bdf\tLicense\tCredits" "section\t${d}/README.pcf\tLicense\tCredits"
         "until\t${d}/zlib.h\t*/"
         "before\t${WIREKIT_ALLEGRO_DOC_DIR}/LICENSE.txt\tSome Allegro examples"
         "absent\tCosmic Protector" "absent\t${WIREKIT_FREETYPE_DOC_DIR}"
         "linked\t${WIREKIT_MINGW_COPYRIGHT}\t${WIREKIT_DEMO_LINK_MAP}"
         "debian\t${WIREKIT_MINGW_COPYRIGHT}\t*"
         "absent\ttests_pthread\n")
else()
  list(APPEND wirekit_notices_args -DSTATIC_LIBRARIES=OFF)
  set(wirekit_notice_sources "")
endif()

string(APPEND wirekit_notice_sources "license\t${PROJECT_SOURCE_DIR}/LICENSE\n")
foreach(file IN LISTS WIREKIT_DEMO_FONT_NOTICES)
  file(READ "${file}" head LIMIT 200)
  if(wirekit_font_source_fetched AND head MATCHES "^Format: [^\n]*copyright-format")
    # Of a Debian copyright file, the paragraphs for all files and for the font's source.
    string(APPEND wirekit_notice_sources "debian\t${file}\t*\n" "absent\tdebian/*\n")
  else()
    string(APPEND wirekit_notice_sources "whole\t${file}\n")
  endif()
endforeach()
# The font's holders as the font names them, and no path of the machine that built it.
string(APPEND wirekit_notice_sources "font-copyright\t${WIREKIT_DEMO_FONT}\n"
                                     "absent\t/usr/share/doc/\n" "absent\t${PROJECT_SOURCE_DIR}\n"
                                     "absent\t${PROJECT_BINARY_DIR}\n")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/notice-sources.txt "${wirekit_notice_sources}")

set(WIREKIT_DEMO_NOTICES ${CMAKE_CURRENT_BINARY_DIR}/${wirekit_notices_name})
set(wirekit_write_notices ${CMAKE_COMMAND} "-DOUTPUT=${WIREKIT_DEMO_NOTICES}" ${wirekit_notices_args}
                          -P ${PROJECT_SOURCE_DIR}/cmake/write-notices.cmake)
if(WIN32)
  # From the link map: written as the program is linked, so that building the demo alone
  # makes them too.
  add_custom_command(TARGET demo POST_BUILD COMMAND ${wirekit_write_notices}
                     COMMENT "Writing the demo's third-party notices" VERBATIM)
  set(wirekit_demo_texts "")
else()
  add_custom_command(OUTPUT ${WIREKIT_DEMO_NOTICES}
                     COMMAND ${wirekit_write_notices}
                     DEPENDS ${PROJECT_SOURCE_DIR}/cmake/write-notices.cmake ${wirekit_notices_inputs}
                     COMMENT "Writing the demo's third-party notices"
                     VERBATIM)
  set(wirekit_demo_texts ${WIREKIT_DEMO_NOTICES})
endif()
# The project's licence, and on Windows the README, with the line ends of the platform.
set(WIREKIT_DEMO_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/${wirekit_license_name})
list(APPEND wirekit_demo_texts ${WIREKIT_DEMO_LICENSE})
add_custom_command(OUTPUT ${WIREKIT_DEMO_LICENSE}
                   COMMAND ${CMAKE_COMMAND} "-DINPUT=${PROJECT_SOURCE_DIR}/LICENSE"
                           "-DOUTPUT=${WIREKIT_DEMO_LICENSE}" -DNEWLINE=${wirekit_newline}
                           -P ${PROJECT_SOURCE_DIR}/cmake/line-ends.cmake
                   DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/line-ends.cmake
                   VERBATIM)
if(WIN32)
  set(WIREKIT_PROJECT_URL "" CACHE STRING
      "Where the project's source is published, for the README in the Windows ZIP")
  set(WIREKIT_DEMO_PROJECT_LINE "")
  if(NOT WIREKIT_PROJECT_URL STREQUAL "")
    set(WIREKIT_DEMO_PROJECT_LINE " Its source is at ${WIREKIT_PROJECT_URL}.")
  endif()
  set(WIREKIT_DEMO_README ${CMAKE_CURRENT_BINARY_DIR}/README.txt)
  configure_file(${PROJECT_SOURCE_DIR}/demo/README.txt.in ${WIREKIT_DEMO_README} @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${WIREKIT_DEMO_README} DESTINATION . PERMISSIONS ${WIREKIT_FILE_PERMISSIONS}
          COMPONENT demo EXCLUDE_FROM_ALL)
endif()
add_custom_target(demo_notices ALL DEPENDS ${wirekit_demo_texts})
# The demo's install component and its package take the notices with the program: building the
# demo alone makes them too.
add_dependencies(demo demo_notices)
install(FILES ${WIREKIT_DEMO_NOTICES} ${WIREKIT_DEMO_LICENSE}
        DESTINATION ${wirekit_notices_destination} PERMISSIONS ${WIREKIT_FILE_PERMISSIONS}
        COMPONENT demo EXCLUDE_FROM_ALL)

# Without the font's source, nothing is installed and the reason is said.
if(WIREKIT_BUILD_TESTS AND wirekit_font_source_shipped)
  add_test(NAME demo.install_without_source
           COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/check-font-source-refused.sh
                   ${PROJECT_SOURCE_DIR})
  set_tests_properties(demo.install_without_source PROPERTIES LABELS demo TIMEOUT 60)
endif()

# The Linux component's notices, and the installed demo run from / (the ZIP's are checked by
# demo.package).
if(WIREKIT_BUILD_TESTS AND NOT WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME demo.install
           COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/check-demo-install.sh ${PROJECT_BINARY_DIR}
                   ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DOCDIR} ${WIREKIT_DEMO_FONT_DESTINATION}
                   ${CMAKE_CURRENT_BINARY_DIR}/notice-sources.txt ${wirekit_font_source_shipped}
                   ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/demo_test.py @DEMO@
                   $<TARGET_FILE:demo_expected_text> elsewhere)
  set_tests_properties(demo.install PROPERTIES
    LABELS demo TIMEOUT 120
    ENVIRONMENT "LSAN_OPTIONS=detect_leaks=0;WIREKIT_DEMO_FONT_FOLDER=${WIREKIT_DEMO_FONT_FOLDER}")
endif()
