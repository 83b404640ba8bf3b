// How the demo tells its user why it stopped, when it cannot show its line of text.
#pragma once

namespace demo {

// Reports "demo: <what>" as one line on standard error. On Windows, where a program started by
// double click has no standard error and one started by a launcher may have the NUL device,
// shows that line in a message box at the front instead and returns when the user closes it.
// Returns 1, the demo's exit status for a failure. REQUIRES: what is UTF-8.
int reportFailure(const char* what);

}  // namespace demo
