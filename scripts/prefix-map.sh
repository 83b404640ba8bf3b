# shellcheck shell=bash
# Sourced by windows-libs.sh. write_prefix_map FILE FOLDER writes a CMake file, for
# CMAKE_PROJECT_INCLUDE, that compiles every C and C++ source with FOLDER/ mapped away
# (-ffile-prefix-map=FOLDER/=): file names built into the objects are then the same whatever
# folder built them. A compile option, which CMake passes as one argument, and not
# CMAKE_C_FLAGS, a command-line string that would split a folder's name at a space.
write_prefix_map() {
  local file=$1 from=$2
  # The folder as a quoted CMake argument inside a generator expression: \ " $ escaped, and
  # > , ; spelt as the expressions that stand for them.
  from=${from//\\/\\\\}
  from=${from//\"/\\\"}
  from=${from//\$/\\\$}
  from=${from//>/\$<ANGLE-R>}
  from=${from//,/\$<COMMA>}
  from=${from//;/\$<SEMICOLON>}
  printf 'add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=%s/=>")\n' \
    "$from" >"$file"
}
