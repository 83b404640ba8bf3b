// What every public header of the packet library includes first: the C++20 check and the
// mark on what the shared library exports (everything else in it stays hidden).
#pragma once

// A fatal error, so that a compiler below C++20 stops at this one line rather than going on
// into the rest of the headers.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#include "wirekit needs C++20"  // IWYU pragma: keep
#endif

#if defined(_WIN32)
#define WIREKIT_PACKET_EXPORT
#elif defined(__GNUC__)
#define WIREKIT_PACKET_EXPORT __attribute__((visibility("default")))
#else
#define WIREKIT_PACKET_EXPORT
#endif
