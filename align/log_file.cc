#include "align/log_file.h"

namespace corvata {

ErrorCode LogFile::Open(Platform& platform, const std::string& path, std::string_view lineEnd) {
  if (isOpen_) return 0;
  if (path.empty()) return platform.errors().notFound;
  Handle file = kNoHandle;
  if (ErrorCode error = platform.OpenExclusiveLog(path, &file)) return error;
  platform_ = &platform;
  file_ = file;
  lineEnd_ = lineEnd;
  writeError_ = 0;
  isOpen_ = true;
  return 0;
}

void LogFile::WriteLine(std::string_view line) {
  // One write per line, line end included, so that a reader never sees half a line; the system
  // keeps what was written when the process is killed.
  std::string text;
  text.reserve(line.size() + lineEnd_.size());
  text += line;
  text += lineEnd_;
  ErrorCode error = platform_->Write(file_, text.data(), text.size());
  if (error != 0 && writeError_ == 0) writeError_ = error;
}

void LogFile::Close() {
  if (!isOpen_) return;
  platform_->Close(file_);
  file_ = kNoHandle;
  isOpen_ = false;
}

}  // namespace corvata
