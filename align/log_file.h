// The log as a file: the Log that the application opens with -log. Each line is handed to the
// system when it is written, so that a reader following the file sees the run as it goes and a
// killed run leaves the lines of what it did.
#ifndef CORVATA_ALIGN_LOG_FILE_H_
#define CORVATA_ALIGN_LOG_FILE_H_

#include <string>
#include <string_view>

#include "align/log.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace corvata {

class LogFile : public Log {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens path, created or emptied, with an exclusive lock; every line will end with lineEnd
  // (the system's text line end: "\n", or "\r\n" on Windows). Does nothing, and returns 0, when
  // the log is already open. When the file cannot be created or is locked by another instance
  // the log stays closed, every line is dropped, and the error is returned (notFound for an
  // empty path).
  ErrorCode Open(Platform& platform, const std::string& path, std::string_view lineEnd = "\n");

  // Closes the file (destroying the log does too). The log stays closed afterwards.
  void Close() { file_.Close(); }

  bool isOpen() const override { return file_.isOpen(); }

  // The error of the first line that could not be written since the log was opened (a full
  // disk); 0 when every line reached the file. A failed line never stops the run it describes.
  ErrorCode writeError() const { return writeError_; }

 protected:
  void WriteLine(std::string_view line) override;

 private:
  File file_;
  std::string lineEnd_ = "\n";
  ErrorCode writeError_ = 0;
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_LOG_FILE_H_
