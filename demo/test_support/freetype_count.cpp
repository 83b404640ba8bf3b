// Test and benchmark support: a library to preload (LD_PRELOAD) into the demo that counts the
// FreeType libraries it makes and the faces it opens, and writes both as one line,
// "libraries N faces M", to the file that WIREKIT_FREETYPE_COUNT names when the process exits.
// Each call is passed on to FreeType; a call that FreeType makes to itself is not counted again.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

namespace {

std::atomic<int> libraries{0};
std::atomic<int> faces{0};
thread_local int depth = 0;

void report() {
  const char* path = std::getenv("WIREKIT_FREETYPE_COUNT");
  if (path == nullptr) return;
  if (std::FILE* out = std::fopen(path, "w")) {
    std::fprintf(out, "libraries %d faces %d\n", libraries.load(), faces.load());
    std::fclose(out);
  }
}

// FreeType's own function of that name, found past this library.
template <typename Function>
Function next(const char* name) {
  static const bool registered = std::atexit(report) == 0;
  (void)registered;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym gives an object pointer
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Calls FreeType's function and counts a success made from outside FreeType.
template <typename Function, typename... Arguments>
FT_Error counted(std::atomic<int>& count, Function function, Arguments... arguments) {
  ++depth;
  const FT_Error error = function(arguments...);
  --depth;
  if (error == 0 && depth == 0) ++count;
  return error;
}

}  // namespace

extern "C" {

FT_Error FT_Init_FreeType(FT_Library* library) {
  static const auto real = next<FT_Error (*)(FT_Library*)>("FT_Init_FreeType");
  return counted(libraries, real, library);
}

FT_Error FT_New_Library(FT_Memory memory, FT_Library* library) {
  static const auto real = next<FT_Error (*)(FT_Memory, FT_Library*)>("FT_New_Library");
  return counted(libraries, real, memory, library);
}

FT_Error FT_Open_Face(FT_Library library, const FT_Open_Args* args, FT_Long index, FT_Face* face) {
  static const auto real =
      next<FT_Error (*)(FT_Library, const FT_Open_Args*, FT_Long, FT_Face*)>("FT_Open_Face");
  return counted(faces, real, library, args, index, face);
}

FT_Error FT_New_Face(FT_Library library, const char* path, FT_Long index, FT_Face* face) {
  static const auto real =
      next<FT_Error (*)(FT_Library, const char*, FT_Long, FT_Face*)>("FT_New_Face");
  return counted(faces, real, library, path, index, face);
}

FT_Error FT_New_Memory_Face(FT_Library library, const FT_Byte* base, FT_Long size, FT_Long index,
                            FT_Face* face) {
  static const auto real =
      next<FT_Error (*)(FT_Library, const FT_Byte*, FT_Long, FT_Long, FT_Face*)>(
          "FT_New_Memory_Face");
  return counted(faces, real, library, base, size, index, face);
}

}  // extern "C"
