#include "align/log_file.h"

namespace corvata {

void LogFile::Open(Platform& platform, const std::string& path, std::string_view lineEnd) {
  if (isOpen_ || path.empty()) return;
  Handle file = kNoHandle;
  if (platform.OpenExclusiveLog(path, &file) != 0) return;
  platform_ = &platform;
  file_ = file;
  lineEnd_ = lineEnd;
  isOpen_ = true;
}

void LogFile::WriteLine(std::string_view line) {
  pending_ += line;
  pending_ += lineEnd_;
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

}  // namespace corvata
