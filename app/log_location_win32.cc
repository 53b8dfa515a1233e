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

// The first of dir and the state file in it (when there is one) that someone other than this
// user and the administrators can change, or can be told nothing about; empty when neither.
std::string ChangeableByOthers(Platform& platform, const std::string& dir,
                               const std::string& file) {
  auto changeable = [&platform](const std::string& path) {
    bool others = true;
    return platform.WritableByOthers(path, &others) != 0 || others;
  };
  if (changeable(dir)) return dir;
  if (platform.Exists(file) && changeable(file)) return file;
  return std::string();
}

}  // namespace

std::string RollbackStateLocation(Platform& platform, std::string* note) {
  if (note != nullptr) note->clear();
  std::string ignored;
  // %ProgramData% lets every user make directories in it: only one this program made with its
  // own access list keeps ordinary users out, and only an administrator can write in that.
  if (auto data = platform.Environment("ProgramData"); data && !data->empty()) {
    const std::string dir = *data + "\\corvata";
    const std::string file = dir + "\\" + kRollbackStateFileName;
    const bool made = !platform.Exists(dir) && platform.MakeProtectedDirectory(dir) == 0;
    if (CanMakeFileIn(platform, dir)) {
      // A directory made before this program by an ordinary user, or a state file that user may
      // write, would let that user reset what is remembered: the place is not used, yet the
      // run goes on with a state of the running user's own, so that making a directory stops
      // no update.
      ignored = ChangeableByOthers(platform, dir, file);
      if (ignored.empty()) return file;
    } else if (made) {
      // An ordinary user could make it, yet not write in it: it is not left for an
      // administrator's run to find as the user's own.
      platform.RemoveEmptyDirectory(dir);
    }
  }
  std::string path;
  if (auto local = platform.Environment("LOCALAPPDATA"); local && !local->empty()) {
    const std::string dir = *local + "\\corvata";
    if (PathName::MakeDirectoryTree(platform, dir) == 0) {
      path = dir + "\\" + kRollbackStateFileName;
    }
  }
  if (note != nullptr && !ignored.empty()) {
    *note = "Rollback state place " + ignored +
            " ignored: someone other than this user and the administrators can write it.";
    if (!path.empty()) *note += " The state is kept in " + path + " instead.";
  }
  return path;
}

}  // namespace corvata
