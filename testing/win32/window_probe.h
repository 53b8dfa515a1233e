// Looking at the desktop's windows from another program: the end-to-end tests of the windowed
// program find its message boxes with it and close them as a user would.
#ifndef CORVATA_TESTING_WIN32_WINDOW_PROBE_H_
#define CORVATA_TESTING_WIN32_WINDOW_PROBE_H_

#include <chrono>
#include <optional>
#include <string>

namespace corvata {

// Waits up to timeout for a visible top-level window captioned caption, closes it with the OK
// button and returns the text it showed (a message box's text; empty for another window).
// nullopt when no such window appeared in time.
std::optional<std::string> CloseBoxCaptioned(const std::string& caption,
                                             std::chrono::milliseconds timeout);

// The number of visible top-level windows captioned caption at this moment.
int CountWindowsCaptioned(const std::string& caption);

}  // namespace corvata

#endif  // CORVATA_TESTING_WIN32_WINDOW_PROBE_H_
