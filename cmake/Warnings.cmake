# wirekit_warnings(target): the project's warning set, fatal when WIREKIT_WERROR is on,
# and C++20 as the least standard the target compiles with.
# On Windows the project's own sources take <windows.h> lean and without its min and max
# macros; the public headers define neither for a user.
function(wirekit_warnings target)
  target_compile_features(${target} PRIVATE cxx_std_20)
  if(WIN32)
    target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
  endif()
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${WIREKIT_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             $<$<BOOL:${WIREKIT_WERROR}>:-Werror>)
  endif()
endfunction()
