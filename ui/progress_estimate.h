// How far a transfer is and how long it will still take, as the progress window and the
// console's progress line show it. Toolkit-free: it is told the start, each file done and the
// time, on whatever clock its caller keeps.
#ifndef CORVATA_UI_PROGRESS_ESTIMATE_H_
#define CORVATA_UI_PROGRESS_ESTIMATE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corvata {

// What the window shows of a transfer.
struct ProgressFigures {
  std::size_t done = 0;   // files done, aligned or not
  std::size_t total = 0;  // files selected
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
  // The time still needed, once enough files are done to say.
  std::optional<std::int64_t> msLeft;
};

class ProgressEstimate {
 public:
  // The time left is shown once this many files are done: the first files, with the directories
  // they make, say little of the rest.
  static constexpr std::size_t kFilesBeforeEstimate = 3;

  // pause is what every file waits before its turn, on top of its own work.
  explicit ProgressEstimate(std::chrono::milliseconds pause) : pauseMs_(pause.count()) {}

  // The transfer begins at nowMs with files files of bytes in all.
  void Start(std::size_t files, std::uint64_t bytes, std::int64_t nowMs);
  // One more file is done at nowMs. The time left is then the files left times the pause, plus
  // the files left times the mean time a file has taken so far beyond its pause.
  void FileDone(std::uint64_t bytes, std::int64_t nowMs);

  const ProgressFigures& figures() const { return figures_; }

 private:
  std::int64_t pauseMs_;
  std::int64_t startMs_ = 0;
  ProgressFigures figures_;
};

// "about 15 s left": whole seconds, rounded up, under a minute; whole minutes, rounded up, from
// one minute on ("about 5 min left").
std::string TimeLeftText(std::int64_t ms);
// "512 B", "3.1 KiB", "3.1 MiB", "1.2 GiB": binary units, one decimal from KiB on.
std::string ByteCountText(std::uint64_t bytes);
// The window's line: "12 of 300 files, about 15 s left", or "12 of 300 files" before the time
// left is known.
std::string WindowStatusLine(const ProgressFigures& figures);
// The terminal's line: "12/300 files, 3.1 MiB, about 15 s left" (the bytes done), or without the
// time left before it is known.
std::string TerminalStatusLine(const ProgressFigures& figures);

}  // namespace corvata

#endif  // CORVATA_UI_PROGRESS_ESTIMATE_H_
