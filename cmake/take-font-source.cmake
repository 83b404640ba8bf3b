# Puts the demo font's source into the build, for the install component to ship beside the
# font: cmake -D... -P take-font-source.cmake
#   FROM     a folder that holds the font's source, copied as it is; empty: the source is
#            taken from Debian's source package PACKAGE VERSION by SCRIPT (font-source.sh),
#            which keeps what it fetched under ROOT
#   FONT     the font's file name, whose .sfd files the script picks
#   OUTPUT   the folder to fill; STAMP is written once it is full
#   REASON   written with the reason instead when the source cannot be had, so that the
#            install can say why it stops; the build itself goes on
#   NEWLINE  CRLF: the README.txt written beside the source gets Windows line ends (the
#            source files stay byte for byte as their package has them)
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${OUTPUT}")
file(REMOVE "${REASON}" "${STAMP}")
if(NOT FROM STREQUAL "")
  if(NOT IS_DIRECTORY "${FROM}")
    set(reason "the folder ${FROM} (WIREKIT_DEMO_FONT_SOURCE_DIR) is missing")
  else()
    set(folder "${FROM}")
  endif()
else()
  execute_process(COMMAND bash "${SCRIPT}" "${ROOT}" "${PACKAGE}" "${VERSION}" "${FONT}"
                  OUTPUT_VARIABLE folder ERROR_VARIABLE log RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    string(STRIP "${log}" log)
    string(REGEX REPLACE ".*\n" "" reason "${log}")
    string(REGEX REPLACE "^font-source.sh: " "" reason "${reason}")
    if(reason STREQUAL "")
      set(reason "font-source.sh failed (exit ${status})")
    endif()
  endif()
endif()
if(DEFINED reason)
  file(WRITE "${REASON}" "${reason}")
  message(WARNING "The font's source cannot be had, so the demo cannot be installed or packaged: "
                  "${reason}")
  return()
endif()
file(COPY "${folder}/" DESTINATION "${OUTPUT}")
if(NEWLINE STREQUAL "CRLF" AND EXISTS "${OUTPUT}/README.txt")
  file(READ "${OUTPUT}/README.txt" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${OUTPUT}/README.txt" "${text}")
endif()
file(TOUCH "${STAMP}")
