# Writes the demo's THIRD_PARTY_NOTICES file from the licence files that the build has, so that
# no licence text is retyped here: cmake -D... -P write-notices.cmake.
#   OUTPUT            the file to write
#   PRODUCT           the package's name and version, for the heading
#   STATIC_LIBRARIES  ON when FreeType, Allegro and the mingw-w64 runtime are linked in
#   FREETYPE_DOC_DIR, FREETYPE_HEADER, FREETYPE_VERSION   (STATIC_LIBRARIES only)
#   ALLEGRO_DOC_DIR, ALLEGRO_VERSION                      (STATIC_LIBRARIES only)
#   MINGW_COPYRIGHT, MINGW_VERSION                        (STATIC_LIBRARIES only)
#   FONT_NOTICES      the font's licence files, separated by "|"
#   FONT_SOURCE       one line on where the font's source is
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

set(rule "================================================================================")
set(out "Third-party notices for ${PRODUCT}\n\n")

if(STATIC_LIBRARIES)
  string(APPEND out
         "demo.exe contains, linked into it, FreeType ${FREETYPE_VERSION}, Allegro "
         "${ALLEGRO_VERSION}, and the mingw-w64 runtime with winpthreads (${MINGW_VERSION}); "
         "sserife.fon beside it is a font of Wine's. Their notices and licences follow, as "
         "their sources carry them. The GCC runtime linked in as well (libstdc++, libgcc) "
         "comes under the GCC Runtime Library Exception, which asks for no notice.\n\n")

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

  notice_read(allegro "${ALLEGRO_DOC_DIR}/LICENSE.txt")
  string(APPEND out "${rule}\nAllegro ${ALLEGRO_VERSION} (LICENSE.txt)\n${rule}\n\n${allegro}\n\n")

  notice_debian_paragraphs(mingw "${MINGW_COPYRIGHT}"
                           "mingw-w64-crt/;mingw-w64-libraries/winpthreads/"
                           "mingw-w64-libraries/winpthreads/tests_pthread/")
  string(APPEND out
         "${rule}\nThe mingw-w64 runtime and winpthreads ${MINGW_VERSION}\n${rule}\n\n"
         "From Debian's copyright file of the package that the runtime was linked from "
         "(${MINGW_COPYRIGHT}), the parts for the runtime and winpthreads:\n\n${mingw}")
else()
  string(APPEND out
         "The demo uses the system's shared Allegro and FreeType libraries, which are not part "
         "of this installation and come with their own notices. sserife.fon installed beside "
         "the demo is a font of Wine's; its notice and licence follow.\n\n")
endif()

string(APPEND out "${rule}\nsserife.fon\n${rule}\n\n${FONT_SOURCE}\n\n")
string(REPLACE "|" ";" font_notices "${FONT_NOTICES}")
if(font_notices STREQUAL "")
  notice_fail("no licence file was given for the font")
endif()
foreach(file IN LISTS font_notices)
  notice_read(text "${file}")
  string(APPEND out "--- ${file} ---\n\n${text}\n")
endforeach()

file(WRITE "${OUTPUT}" "${out}")
