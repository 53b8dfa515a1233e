#include "ui/progress_estimate.h"

#include <algorithm>
#include <cstdio>

namespace corvata {

void ProgressEstimate::Start(std::size_t files, std::uint64_t bytes, std::int64_t nowMs) {
  startMs_ = nowMs;
  figures_ = ProgressFigures{};
  figures_.total = files;
  figures_.bytesTotal = bytes;
}

void ProgressEstimate::FileDone(std::uint64_t bytes, std::int64_t nowMs) {
  ++figures_.done;
  figures_.total = std::max(figures_.total, figures_.done);
  figures_.bytesDone += bytes;
  // Nothing left takes no time: "about 1 s left" under the last file would be the only figure
  // that is wrong.
  if (figures_.done >= figures_.total) {
    figures_.msLeft.reset();
    return;
  }
  if (figures_.done < kFilesBeforeEstimate) return;
  const auto done = static_cast<std::int64_t>(figures_.done);
  const auto left = static_cast<std::int64_t>(figures_.total - figures_.done);
  // The pauses are known in advance; only the work beyond them is measured. A clock that moved
  // less than the pauses (a test's, a sleep cut short) leaves the pauses alone.
  const std::int64_t workMs = std::max<std::int64_t>(nowMs - startMs_ - done * pauseMs_, 0);
  figures_.msLeft = left * pauseMs_ + left * workMs / done;
}

std::string TimeLeftText(std::int64_t ms) {
  ms = std::max<std::int64_t>(ms, 0);
  if (ms < 60'000) {
    return "about " + std::to_string(std::max<std::int64_t>((ms + 999) / 1000, 1)) + " s left";
  }
  return "about " + std::to_string((ms + 59'999) / 60'000) + " min left";
}

std::string ByteCountText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // 1023.96 KiB would print as "1024.0 KiB": the next unit takes it.
  while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

namespace {

// "1 file", every other count "files".
const char* FilesWord(std::size_t count) { return count == 1 ? " file" : " files"; }

}  // namespace

std::string WindowStatusLine(const ProgressFigures& figures) {
  std::string line = std::to_string(figures.done) + " of " + std::to_string(figures.total) +
                     FilesWord(figures.total);
  if (figures.msLeft) line += ", " + TimeLeftText(*figures.msLeft);
  return line;
}

std::string TerminalStatusLine(const ProgressFigures& figures) {
  std::string line = std::to_string(figures.done) + "/" + std::to_string(figures.total) +
                     FilesWord(figures.total) + ", " + ByteCountText(figures.bytesDone);
  if (figures.msLeft) line += ", " + TimeLeftText(*figures.msLeft);
  return line;
}

}  // namespace corvata
