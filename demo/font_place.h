// Where the demo looks for its font: the working directory first, then the folder that its
// package puts the font in, found from the running program itself.
#pragma once

#include <string>

namespace demo {

// The folder, ending in a separator, where the demo's package puts its font: on Windows the
// program's own folder (the ZIP holds demo.exe and sserife.fon side by side), elsewhere the
// folder the install component puts it in, WIREKIT_DEMO_FONT_FOLDER relative to the program's
// (<prefix>/share/wirekit for <prefix>/bin/demo). Empty when the program's own path cannot be
// had. UTF-8.
std::string packagedFontFolder();

// The working directory, for a message; empty if it cannot be had. UTF-8.
std::string currentFolder();

}  // namespace demo
