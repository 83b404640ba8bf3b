// What the demo shows and where: its window, its one line of text, the font file it names and
// the size it asks the font addon for, the text's colour and place, and how long it stays.
// main.cpp draws with these; the tests (demo_test.py reads this file) and the build take them
// from here, and the strike a bitmap font is drawn in follows from the size.
#pragma once

namespace demo {

inline constexpr int kWindowWidth = 640;
inline constexpr int kWindowHeight = 480;
inline constexpr const char* kFontName = "sserife.fon";
inline constexpr int kFontSize = 114;
inline constexpr const char* kText = "This is a test";
// Opaque white, as al_map_rgb takes it.
inline constexpr unsigned char kTextRed = 255;
inline constexpr unsigned char kTextGreen = 255;
inline constexpr unsigned char kTextBlue = 255;
// The left end of the line and its top, in the window.
inline constexpr float kTextX = 10.0F;
inline constexpr float kTextY = 10.0F;
inline constexpr double kShownSeconds = 2.0;

}  // namespace demo
