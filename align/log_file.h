// The log as a file: the Log that the application opens with -log. Lines collect in memory and
// reach the file when the buffer fills and when the log is closed; there is no flush per line.
#ifndef CORVATA_ALIGN_LOG_FILE_H_
#define CORVATA_ALIGN_LOG_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "align/log.h"
#include "platform/platform.h"

namespace corvata {

class LogFile : public Log {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() override { Close(); }

  // Opens path, created or emptied, with an exclusive lock; every line will end with lineEnd
  // (the system's text line end: "\n", or "\r\n" on Windows). Does nothing when the log is
  // already open. When the file cannot be created or is locked by another instance the log
  // stays closed and every line is dropped.
  void Open(Platform& platform, const std::string& path, std::string_view lineEnd = "\n");

  // Writes out the buffered lines and closes the file. The log stays closed afterwards.
  void Close();

  bool isOpen() const override { return isOpen_; }

 protected:
  void WriteLine(std::string_view line) override;

 private:
  void Flush();

  static constexpr std::size_t kFlushThreshold = 64 * 1024;

  Platform* platform_ = nullptr;
  Handle file_ = kNoHandle;
  bool isOpen_ = false;
  std::string lineEnd_ = "\n";
  std::string pending_;
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_LOG_FILE_H_
