#include "align/log_file.h"

namespace corvata {

ErrorCode LogFile::Open(Platform& platform, const std::string& path, std::string_view lineEnd) {
  if (file_.isOpen()) return 0;
  if (path.empty()) return platform.errors().notFound;
  if (ErrorCode error = File::OpenExclusiveLog(platform, path, &file_)) return error;
  lineEnd_ = lineEnd;
  writeError_ = 0;
  return 0;
}

void LogFile::WriteLine(std::string_view line) {
  // One write per line, line end included, so that a reader never sees half a line; the system
  // keeps what was written when the process is killed.
  std::string text;
  text.reserve(line.size() + lineEnd_.size());
  text += line;
  text += lineEnd_;
  ErrorCode error = file_.platform()->Write(file_.get(), text.data(), text.size());
  if (error != 0 && writeError_ == 0) writeError_ = error;
}

}  // namespace corvata
