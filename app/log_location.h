// Where the log and the rollback state live on this system, and how the log's lines end there.
// Each system has its own implementation file, which CMake picks.
#ifndef CORVATA_APP_LOG_LOCATION_H_
#define CORVATA_APP_LOG_LOCATION_H_

#include <string>

#include "platform/platform.h"

namespace corvata {

// The end of every log line: "\n" on POSIX systems, "\r\n" on Windows, where the log is a text
// file in the system's sense.
extern const char kLogLineEnd[];

// The path of the log, its directory created when that is missing and it has one of its own to
// create; empty when the system gives no place for it. *directoryError, when given, receives 0,
// or the error that creating the directory met (accessDenied, notDirectory): then no log can be
// opened there.
//   POSIX:   $XDG_STATE_HOME/corvata.log, with $HOME/.local/state when XDG_STATE_HOME is unset,
//            empty or relative; empty when neither variable gives a place.
//   Windows: c:\corvata.log, always.
std::string LogLocation(Platform& platform, ErrorCode* directoryError = nullptr);

// The path of the rollback state (align/rollback_state.h), its directory made when missing;
// empty when the system gives no place for it, or the directory cannot be made. *note, when
// given, receives the line that says which place was passed over and why; else it is emptied.
//   POSIX:   beside the log, in the directory LogLocation gives.
//   Windows: %ProgramData%\corvata, made when missing with an access list for SYSTEM and
//            Administrators alone, when a file can be made there (a run of an administrator)
//            and neither it nor its state file can be written by anyone else (else said in
//            *note); otherwise %LOCALAPPDATA%\corvata.
std::string RollbackStateLocation(Platform& platform, std::string* note = nullptr);

}  // namespace corvata

#endif  // CORVATA_APP_LOG_LOCATION_H_
