// The run's log: one plain line per event, written only while the log is open. Lines collect in
// memory and reach the file when the buffer fills and when the log is closed; there is no flush
// per line.
#ifndef CORVATA_APP_LOG_FILE_H_
#define CORVATA_APP_LOG_FILE_H_

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace corvata {

// The lines of the log, one format for each event.
inline constexpr char kLogAddedToAlignedList[] = "%s added to aligned list.";
inline constexpr char kLogAlignedSuccessfully[] = "%s aligned successfully.";
inline constexpr char kLogNotAligned[] = "%s not aligned: error code %d.";
inline constexpr char kLogFingerprintNotFound[] = "Fingerprint file not found";
inline constexpr char kLogErrorOpening[] = "Error opening %s file.";

class LogFile {
 public:
  // Size of the formatting buffer, terminator included: a longer line is cut to 10239 bytes.
  static constexpr std::size_t kLineBufferSize = 10240;

  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() { Close(); }

  // Opens path, created or emptied, with an exclusive lock. Does nothing when the log is already
  // open. When the file cannot be created or is locked by another instance the log stays closed
  // and every line is dropped.
  void Open(Platform& platform, const std::string& path);

  // Formats one line printf-style and appends it with the system's line end (kLogLineEnd: a
  // line feed, or CR LF on Windows). Does nothing, not even the formatting, while the log is
  // closed. Texts enter a line only through %s.
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Writes out the buffered lines and closes the file. The log stays closed afterwards.
  void Close();

  bool isOpen() const { return isOpen_; }

  // The log's place on this system (LogLocation): $XDG_STATE_HOME/corvata.log, with
  // $HOME/.local/state when XDG_STATE_HOME is unset or empty, the directory created when
  // missing, and empty when neither variable gives a place; c:\corvata.log on Windows.
  static std::string DefaultPath(Platform& platform);

 private:
  void Flush();

  static constexpr std::size_t kFlushThreshold = 64 * 1024;

  Platform* platform_ = nullptr;
  Handle file_ = kNoHandle;
  bool isOpen_ = false;
  std::string pending_;
};

}  // namespace corvata

#endif  // CORVATA_APP_LOG_FILE_H_
