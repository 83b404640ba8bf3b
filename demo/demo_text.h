// What the demo shows: its one line of text and the size it asks the font addon for. The
// tests take both from here, and the strike a bitmap font is drawn in from the size.
#pragma once

namespace demo {

inline constexpr const char* kText = "This is a test";
inline constexpr int kFontSize = 114;

}  // namespace demo
