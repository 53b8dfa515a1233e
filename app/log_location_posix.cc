#include "align/rollback_state.h"
#include "app/log_location.h"
#include "fs/path_name.h"

namespace corvata {
namespace {

// The XDG state directory; empty when neither variable gives a place.
std::string StateDirectory(Platform& platform) {
  // A relative XDG_STATE_HOME is to be ignored: it would put the log wherever the program
  // happened to be started.
  if (auto state = platform.Environment("XDG_STATE_HOME");
      state && !state->empty() && state->front() == '/') {
    return *state;
  }
  if (auto home = platform.Environment("HOME"); home && !home->empty()) {
    return *home + "/.local/state";
  }
  return std::string();
}

}  // namespace

const char kLogLineEnd[] = "\n";

std::string LogLocation(Platform& platform, ErrorCode* directoryError) {
  if (directoryError != nullptr) *directoryError = 0;
  const std::string dir = StateDirectory(platform);
  if (dir.empty()) return std::string();
  const ErrorCode error = PathName::MakeDirectoryTree(platform, dir);
  if (directoryError != nullptr) *directoryError = error;
  return dir + "/corvata.log";
}

std::string RollbackStateLocation(Platform& platform, std::string* note) {
  if (note != nullptr) note->clear();
  const std::string dir = StateDirectory(platform);
  if (dir.empty() || PathName::MakeDirectoryTree(platform, dir) != 0) return std::string();
  return dir + "/" + kRollbackStateFileName;
}

}  // namespace corvata
