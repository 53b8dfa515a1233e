#include "align/rollback_state.h"
#include "app/log_location.h"
#include "fs/path_name.h"
#include "platform/file.h"

namespace corvata {

const char kLogLineEnd[] = "\r\n";

// The place that login scripts and their readers have always known; where the root of drive C
// may not be written, the log stays closed and the run goes on without it.
std::string LogLocation(Platform&, ErrorCode* directoryError) {
  if (directoryError != nullptr) *directoryError = 0;
  return "c:\\corvata.log";
}

namespace {

// True when a file can be made in dir: the access list, not the caller, says who may.
bool CanMakeFileIn(Platform& platform, const std::string& dir) {
  Handle handle = kNoHandle;
  std::string path;
  if (platform.CreateTemporaryFile(dir, &handle, &path) != 0) return false;
  platform.Close(handle);
  platform.RemoveFile(path);
  return true;
}

}  // namespace

std::string RollbackStateLocation(Platform& platform) {
  // %ProgramData% lets every user make directories in it: only one this program made with its
  // own access list keeps ordinary users out, and only an administrator can write in that.
  if (auto data = platform.Environment("ProgramData"); data && !data->empty()) {
    const std::string dir = *data + "\\corvata";
    const bool made = !platform.Exists(dir) && platform.MakeProtectedDirectory(dir) == 0;
    if (CanMakeFileIn(platform, dir)) return dir + "\\" + kRollbackStateFileName;
    // An ordinary user could make it, yet not write in it: it is not left for an
    // administrator's run to find as the user's own.
    if (made) platform.RemoveEmptyDirectory(dir);
  }
  if (auto local = platform.Environment("LOCALAPPDATA"); local && !local->empty()) {
    const std::string dir = *local + "\\corvata";
    if (PathName::MakeDirectoryTree(platform, dir) == 0) {
      return dir + "\\" + kRollbackStateFileName;
    }
  }
  return std::string();
}

}  // namespace corvata
