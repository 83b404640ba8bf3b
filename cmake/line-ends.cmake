# Copies a text file with the line ends of the platform it ships to:
#   cmake -DINPUT=FILE -DOUTPUT=FILE -DNEWLINE=LF|CRLF -P line-ends.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
if(NEWLINE STREQUAL "CRLF")
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE "${OUTPUT}" "${text}")
