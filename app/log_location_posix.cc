#include "app/log_location.h"
#include "fs/path_name.h"

namespace corvata {

const char kLogLineEnd[] = "\n";

std::string LogLocation(Platform& platform, ErrorCode* directoryError) {
  if (directoryError != nullptr) *directoryError = 0;
  std::string dir;
  // A relative XDG_STATE_HOME is to be ignored: it would put the log wherever the program
  // happened to be started.
  if (auto state = platform.Environment("XDG_STATE_HOME"); state && !state->empty() &&
                                                           state->front() == '/') {
    dir = *state;
  } else if (auto home = platform.Environment("HOME"); home && !home->empty()) {
    dir = *home + "/.local/state";
  } else {
    return std::string();
  }
  const ErrorCode error = PathName::MakeDirectoryTree(platform, dir);
  if (directoryError != nullptr) *directoryError = error;
  return dir + "/corvata.log";
}

}  // namespace corvata
