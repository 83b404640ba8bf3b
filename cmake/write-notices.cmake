# Writes the demo's THIRD_PARTY_NOTICES file from the licence files that the build has, so that
# no licence text is retyped here, and only for what ships: cmake -D... -P write-notices.cmake.
#   OUTPUT            the file to write
#   PRODUCT           the package's name and version, for the heading
#   STATIC_LIBRARIES  ON when FreeType, Allegro and the mingw-w64 runtime are linked in
#   FREETYPE_DOC_DIR, FREETYPE_HEADER, FREETYPE_VERSION   (STATIC_LIBRARIES only)
#   ALLEGRO_DOC_DIR, ALLEGRO_VERSION                      (STATIC_LIBRARIES only)
#   MINGW_COPYRIGHT, MINGW_VERSION, LINK_MAP              (STATIC_LIBRARIES only; the linker's
#                     map of demo.exe, which says which parts of the runtime are in it)
#   FONT_FILE         the font, whose own copyright strings name its holders
#   FONT_NOTICES      the font's licence files, separated by "|"
#   FONT_PACKAGE      the Debian package (and version) whose copyright file is among them
#   FONT_SOURCE_PATHS the paths of the font's source in its source package, separated by "|":
#                     of a Debian copyright file, only the paragraphs for those are taken
#   FONT_SOURCE       one line on where the font's source is
#   FONT_PLACE        where the font lies in the package, for the heading
#   NEWLINE           LF, or CRLF for Windows
cmake_minimum_required(VERSION 3.25)

function(notice_fail what)
  message(FATAL_ERROR "write-notices.cmake: ${what}")
endfunction()

# The whole of FILE in VAR; a missing file stops the build.
function(notice_read var file)
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    notice_fail("the licence file ${file} is missing")
  endif()
  file(READ "${file}" text)
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# The part of FILE from the first BEGIN up to (not including) the END after it.
function(notice_between var file begin end)
  notice_read(text "${file}")
  string(FIND "${text}" "${begin}" from)
  if(from EQUAL -1)
    notice_fail("${file} has no \"${begin}\"")
  endif()
  string(SUBSTRING "${text}" ${from} -1 text)
  string(FIND "${text}" "${end}" to)
  if(to EQUAL -1)
    notice_fail("${file} has no \"${end}\" after \"${begin}\"")
  endif()
  string(SUBSTRING "${text}" 0 ${to} text)
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# The paragraphs of a Debian machine-readable copyright file whose Files field names a path
# under one of the PREFIXES (or is "*"), without those under EXCLUDE, followed by the stand-alone
# License paragraphs that they name but do not spell out.
function(notice_debian_paragraphs var file prefixes exclude)
  notice_read(text "${file}")
  string(APPEND text "\n\n")
  set(chosen "")
  set(wanted "")
  set(standalone "")
  while(text MATCHES "\n")
    string(FIND "${text}" "\n\n" end)
    if(end EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${text}" 0 ${end} paragraph)
    math(EXPR next "${end} + 2")
    string(SUBSTRING "${text}" ${next} -1 text)
    # More than one blank line between paragraphs.
    string(REGEX REPLACE "^\n+" "" paragraph "${paragraph}")
    if(paragraph MATCHES "^Files:(([^\n]|\n[ \t])*)")
      set(files "${CMAKE_MATCH_1}")
      string(REGEX REPLACE "[ \t\n]+" ";" files "${files}")
      set(keep OFF)
      foreach(path IN LISTS files)
        if(path STREQUAL "*")
          set(keep ON)
        endif()
        foreach(prefix IN LISTS prefixes)
          string(FIND "${path}" "${prefix}" at)
          if(at EQUAL 0)
            set(keep ON)
          endif()
        endforeach()
        foreach(prefix IN LISTS exclude)
          string(FIND "${path}" "${prefix}" at)
          if(at EQUAL 0)
            set(keep OFF)
          endif()
        endforeach()
      endforeach()
      if(keep AND DEFINED notice_linked_paths)
        # Only a paragraph for what the program links (notice_linked below).
        notice_linked(keep "${files}")
      endif()
      if(keep)
        string(APPEND chosen "${paragraph}\n\n")
        # A License field of one line names licences spelt out in paragraphs of their own.
        if(paragraph MATCHES "\nLicense: ([^\n]*)(\n[^ \t]|$)")
          string(REGEX REPLACE " (and|or) " ";" names "${CMAKE_MATCH_1}")
          list(APPEND wanted ${names})
        endif()
      endif()
    elseif(paragraph MATCHES "^License: ([^\n]*)\n")
      list(APPEND standalone "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" key)
      set(licence_${key} "${paragraph}")
    endif()
  endwhile()
  if(chosen STREQUAL "")
    notice_fail("${file} has no Files paragraph under ${prefixes}")
  endif()
  list(REMOVE_DUPLICATES wanted)
  foreach(name IN LISTS wanted)
    if(NOT name IN_LIST standalone)
      notice_fail("${file} names the licence ${name} but has no paragraph for it")
    endif()
    string(MAKE_C_IDENTIFIER "${name}" key)
    string(APPEND chosen "${licence_${key}}\n\n")
  endforeach()
  set(${var} "${chosen}" PARENT_SCOPE)
endfunction()

# Of the runtime's objects that the linker took in (its map lists each archive member it
# included, and crt2.o among the files it loaded), their names as the runtime's sources are
# named: lib32_libmingwex_a-gdtoa.o is gdtoa.c, libwinpthread_la-mutex.o winpthreads' mutex.c.
function(notice_link_map file)
  file(STRINGS "${file}" members REGEX "^[^ \t]*lib[a-z0-9_]+\\.a\\([^)]+\\.o\\)$|^LOAD [^ ]*crt2\\.o$")
  set(crt "")
  set(pthread "")
  set(crt_started OFF)
  foreach(member IN LISTS members)
    if(member MATCHES "^LOAD ")
      set(crt_started ON)
    elseif(member MATCHES "/mingw/lib/[^/]*\\.a\\(|/i686-w64-mingw32/lib/(\\.\\./lib/)?lib[a-z0-9_]+\\.a\\(")
      if(member MATCHES "\\(lib32_lib[a-z0-9_]+_a-([^)]+)\\.o\\)$")
        list(APPEND crt "${CMAKE_MATCH_1}")
      elseif(member MATCHES "\\(libwinpthread_la-([^)]+)\\.o\\)$")
        list(APPEND pthread "${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
  if(NOT crt_started OR crt STREQUAL "")
    notice_fail("${file} shows no mingw-w64 start-up code (crt2.o) or runtime objects: is it "
                "the link map of demo.exe?")
  endif()
  list(REMOVE_DUPLICATES crt)
  list(REMOVE_DUPLICATES pthread)
  set(notice_crt_objects "${crt}" PARENT_SCOPE)
  set(notice_pthread_objects "${pthread}" PARENT_SCOPE)
endfunction()

# The sources of mingw-w64's gdtoa folder, whose copyright paragraph names the folder alone.
set(notice_gdtoa_sources arithchk dmisc dtoa g__fmt g_dfmt g_ffmt g_xfmt gdtoa gethex gmisc hd_init
                         hexnan misc qnan smisc strtodg strtodnrp strtof strtopx sum ulp)

# Whether a copyright paragraph for FILES (the paths of its Files field) covers an object
# that the program links. A named source counts by its name (a pattern in it as a pattern); a
# whole folder by what is known to be in it; headers go with their library.
function(notice_linked var files)
  set(linked OFF)
  foreach(path IN LISTS files)
    if(path STREQUAL "*")
      # The runtime's licence for all that no other paragraph names.
      set(linked ON)
      continue()
    endif()
    get_filename_component(name "${path}" NAME)
    string(REGEX REPLACE "\\.[^.*]*$|\\.\\*$" "" stem "${name}")
    string(REPLACE "*" ".*" stem_pattern "${stem}")
    if(path MATCHES "^mingw-w64-libraries/winpthreads/")
      set(objects "${notice_pthread_objects}")
    elseif(path MATCHES "^mingw-w64-crt/")
      set(objects "${notice_crt_objects}")
    else()
      continue()
    endif()
    if(path MATCHES "^mingw-w64-libraries/winpthreads/(\\*|include/.*)$")
      # The library as a whole, or its headers, compiled into each of its objects.
      if(NOT objects STREQUAL "")
        set(linked ON)
      endif()
    elseif(path MATCHES "^mingw-w64-crt/(crt|include)/\\*$")
      # The start-up code (crt2.o, libmingw32.a) and its headers: in every program.
      set(linked ON)
    elseif(path STREQUAL "mingw-w64-crt/gdtoa/*")
      foreach(object IN LISTS objects)
        if(object IN_LIST notice_gdtoa_sources)
          set(linked ON)
        endif()
      endforeach()
    elseif(name STREQUAL "*")
      set(unknown "${path}")
    elseif(name MATCHES "\\.(c|cpp|S|\\*)$" OR name MATCHES "\\*$")
      foreach(object IN LISTS objects)
        if(object MATCHES "^${stem_pattern}$")
          set(linked ON)
        endif()
      endforeach()
    endif()
  endforeach()
  if(NOT linked AND DEFINED unknown)
    notice_fail("no rule says which objects come from ${unknown}: list its sources beside "
                "notice_gdtoa_sources")
  endif()
  set(${var} ${linked} PARENT_SCOPE)
endfunction()

set(rule "================================================================================")
set(out "Third-party notices for ${PRODUCT}\n\n")

if(STATIC_LIBRARIES)
  string(APPEND out
         "demo.exe contains, linked into it, FreeType ${FREETYPE_VERSION}, Allegro "
         "${ALLEGRO_VERSION}, and parts of the mingw-w64 runtime with winpthreads "
         "(${MINGW_VERSION}); sserife.fon beside it is a font of Wine's. Their notices and "
         "licences follow, as their sources carry them. The GCC runtime linked in as well "
         "(libstdc++, libgcc, and libssp for the stack protector and the checked string "
         "calls) comes under the GCC Runtime Library Exception, which asks for no notice.\n\n")

  # FreeType's credit line as its licence words it, with the year of the version linked in.
  notice_between(credit "${FREETYPE_DOC_DIR}/FTL.TXT" "Portions of this software" "\"\"\"")
  string(REGEX REPLACE "[ \t\n]+" " " credit "${credit}")
  string(STRIP "${credit}" credit)
  notice_read(header "${FREETYPE_HEADER}")
  if(NOT header MATCHES "Copyright \\(C\\) [0-9]+-([0-9]+) by")
    notice_fail("${FREETYPE_HEADER} states no copyright years")
  endif()
  string(REPLACE "<year>" "${CMAKE_MATCH_1}" credit "${credit}")
  if(credit MATCHES "<year>|^$")
    notice_fail("no credit line could be taken from ${FREETYPE_DOC_DIR}/FTL.TXT")
  endif()

  notice_read(freetype_licenses "${FREETYPE_DOC_DIR}/LICENSE.TXT")
  notice_read(ftl "${FREETYPE_DOC_DIR}/FTL.TXT")
  notice_between(bdf "${FREETYPE_DOC_DIR}/README.bdf" "License\n*******" "\nCredits\n*******")
  notice_between(pcf "${FREETYPE_DOC_DIR}/README.pcf" "License\n*******" "\nCredits\n*******")
  notice_between(zlib "${FREETYPE_DOC_DIR}/zlib.h" "/* zlib.h" "*/")
  string(APPEND out
         "${rule}\nFreeType ${FREETYPE_VERSION}\n${rule}\n\n${credit}\n\n"
         "FreeType is used under the FreeType License (FTL). Its LICENSE.TXT:\n\n"
         "${freetype_licenses}\n\n--- docs/FTL.TXT ---\n\n${ftl}\n\n"
         "--- The BDF driver (src/bdf/README) ---\n\n${bdf}\n"
         "--- The PCF driver (src/pcf/README) ---\n\n${pcf}\n"
         "--- The zlib code in FreeType's gzip module (src/gzip/zlib.h) ---\n\n${zlib}*/\n\n")

  # Allegro's LICENSE.txt in parts between rules of dashes: its own licence first, then one
  # for each set of files it includes from elsewhere, then notes on its examples and demo
  # game, which are not built into the program.
  notice_read(allegro "${ALLEGRO_DOC_DIR}/LICENSE.txt")
  string(ASCII 1 cut)
  string(ASCII 2 semicolon)
  string(REGEX MATCH "\n(-----+)\n" dashes "${allegro}")
  set(dashes "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\n-----+\n" "${cut}" allegro "${allegro}")
  string(REPLACE ";" "${semicolon}" allegro "${allegro}")
  string(REPLACE "${cut}" ";" parts "${allegro}")
  set(allegro "")
  set(first ON)
  foreach(part IN LISTS parts)
    string(REPLACE "${semicolon}" ";" part "${part}")
    string(STRIP "${part}" stripped)
    if(first)
      string(APPEND allegro "${stripped}\n\n")
    elseif(stripped MATCHES "^Allegro includes")
      string(APPEND allegro "${dashes}\n\n${stripped}\n\n")
    endif()
    set(first OFF)
  endforeach()
  if(NOT allegro MATCHES "^Copyright")
    notice_fail("${ALLEGRO_DOC_DIR}/LICENSE.txt does not start with Allegro's copyright")
  endif()
  string(APPEND out "${rule}\nAllegro ${ALLEGRO_VERSION} (LICENSE.txt)\n${rule}\n\n${allegro}")

  notice_link_map("${LINK_MAP}")
  set(notice_linked_paths ON)
  notice_debian_paragraphs(mingw "${MINGW_COPYRIGHT}"
                           "mingw-w64-crt/;mingw-w64-libraries/winpthreads/"
                           "mingw-w64-libraries/winpthreads/tests_pthread/")
  unset(notice_linked_paths)
  string(APPEND out
         "${rule}\nThe mingw-w64 runtime and winpthreads ${MINGW_VERSION}\n${rule}\n\n"
         "From Debian's copyright file of the runtime (mingw-w64-i686-dev), the paragraphs for "
         "the parts that demo.exe links:\n\n${mingw}")
else()
  string(APPEND out
         "The demo uses the system's shared Allegro and FreeType libraries, which are not part "
         "of this installation and come with their own notices. sserife.fon installed beside "
         "the demo is a font of Wine's; its notice and licence follow.\n\n")
endif()

string(APPEND out "${rule}\nsserife.fon (${FONT_PLACE})\n${rule}\n\n")
# The holders as the font file itself names them, in each of its fonts' copyright field.
file(STRINGS "${FONT_FILE}" holders REGEX "Copyright" LIMIT_COUNT 64 LIMIT_INPUT 16777216)
list(TRANSFORM holders STRIP)
list(REMOVE_DUPLICATES holders)
if(NOT holders STREQUAL "")
  list(JOIN holders "\n" holders)
  string(APPEND out "The font file names its copyright holders:\n\n${holders}\n\n")
endif()
string(APPEND out "${FONT_SOURCE}\n\n")
string(REPLACE "|" ";" font_notices "${FONT_NOTICES}")
string(REPLACE "|" ";" font_source_paths "${FONT_SOURCE_PATHS}")
if(font_notices STREQUAL "")
  notice_fail("no licence file was given for the font")
endif()
foreach(file IN LISTS font_notices)
  notice_read(text "${file}")
  get_filename_component(name "${file}" NAME)
  if(NOT font_source_paths STREQUAL "" AND text MATCHES "^Format: [^\n]*copyright-format")
    # Of the font package's copyright file, what covers the font's source, not the rest of
    # the source package.
    notice_debian_paragraphs(text "${file}" "${font_source_paths}" "")
    string(APPEND out "--- From Debian's copyright file of ${FONT_PACKAGE}, the paragraphs "
                      "for the font's source ---\n\n${text}")
  else()
    string(APPEND out "--- ${name} ---\n\n${text}\n")
  endif()
endforeach()

if(NEWLINE STREQUAL "CRLF")
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\n" "\r\n" out "${out}")
endif()
file(WRITE "${OUTPUT}" "${out}")
