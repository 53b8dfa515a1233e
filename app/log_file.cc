#include "app/log_file.h"

#include <cstdarg>
#include <cstdio>

#include "app/log_location.h"

namespace corvata {

void LogFile::Open(Platform& platform, const std::string& path) {
  if (isOpen_ || path.empty()) return;
  Handle file = kNoHandle;
  if (platform.OpenExclusiveLog(path, &file) != 0) return;
  platform_ = &platform;
  file_ = file;
  isOpen_ = true;
}

void LogFile::Write(const char* format, ...) {
  if (!isOpen_) return;
  char buffer[kLineBufferSize];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return;
  // vsnprintf cuts at the buffer's end and reports the length it wanted.
  std::size_t kept = static_cast<std::size_t>(length) < sizeof buffer
                         ? static_cast<std::size_t>(length)
                         : sizeof buffer - 1;
  // One event, one line: a file name holding a line end must not make a line of its own, which
  // would read as another event.
  for (std::size_t i = 0; i < kept; ++i) {
    if (buffer[i] == '\n') {
      pending_ += "\\n";
    } else if (buffer[i] == '\r') {
      pending_ += "\\r";
    } else {
      pending_.push_back(buffer[i]);
    }
  }
  pending_ += kLogLineEnd;
  if (pending_.size() >= kFlushThreshold) Flush();
}

void LogFile::Flush() {
  if (pending_.empty()) return;
  // A full disk loses log lines but never stops or fails the alignment the log describes.
  platform_->Write(file_, pending_.data(), pending_.size());
  pending_.clear();
}

void LogFile::Close() {
  if (!isOpen_) return;
  Flush();
  platform_->Close(file_);
  file_ = kNoHandle;
  isOpen_ = false;
}

std::string LogFile::DefaultPath(Platform& platform) { return LogLocation(platform); }

}  // namespace corvata
