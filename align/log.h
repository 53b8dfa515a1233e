// Where the engine writes what happened: one plain line per event. The engine is handed a Log
// by its caller and never opens one itself; a log that is not open takes every line and keeps
// none.
#ifndef CORVATA_ALIGN_LOG_H_
#define CORVATA_ALIGN_LOG_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace corvata {

// The lines of the log, one format for each event.
inline constexpr char kLogAddedToAlignedList[] = "%s added to aligned list.";
inline constexpr char kLogAlignedSuccessfully[] = "%s aligned successfully.";
inline constexpr char kLogNotAligned[] = "%s not aligned: error code %d.";
inline constexpr char kLogNotRegular[] = "%s not aligned: it is not a regular file.";
inline constexpr char kLogThroughLink[] = "%s not aligned: the path leads through a link (%s).";
inline constexpr char kLogMoveOntoItself[] =
    "%s not aligned: it is the source file %s itself, reached another way; nothing was moved.";
inline constexpr char kLogCaseTwin[] =
    "%s not aligned: another source file has the same name but for letter case.";
inline constexpr char kLogNotAsListed[] =
    "%s not aligned: it is not what the manifest lists; the source changed after the check.";
inline constexpr char kLogMovedNotAsListed[] =
    "%s not aligned: it is not what the manifest lists; the source changed after the check. It "
    "is now at %s.";
inline constexpr char kLogFingerprintNotFound[] = "Fingerprint file not found";
inline constexpr char kLogErrorOpening[] = "Error opening %s file.";
inline constexpr char kLogUnchanged[] = "%s unchanged.";
inline constexpr char kLogUpdateRefused[] =
    "Update refused: source version %d is lower than target version %d.";
inline constexpr char kLogNoSourceVersion[] = "Update refused: no vs.txt at or above the source.";
// Logged, and shown with the error icon unless asked not to, when the source does not match its
// fingerprint file.
inline constexpr char kDataCorrupted[] = "Data corrupted!";
// Begins the text that reports an aborted run, in the log and on a console; the exception's
// message follows after one blank: "Align error. Copy file /s/a: source not found."
inline constexpr char kAlignError[] = "Align error.";
// The abort of a verified alignment whose placed files do not add up to the fingerprint that was
// checked: the source changed while it was copied.
inline constexpr char kSourceChanged[] = "The source changed during the alignment; run it again.";
// The abort of a verified alignment whose target's copy of a file the check read at the top of
// the source (fgprint.txt, the manifest, its signature) no longer holds what was read while the
// source's still does: something wrote into the target during the run.
inline std::string TargetTopFileChanged(const std::string& name) {
  return "The target's " + name + " changed during the alignment; run it again.";
}

class Log {
 public:
  // Size of the formatting buffer, terminator included: a longer line is cut to 10239 bytes.
  static constexpr std::size_t kLineBufferSize = 10240;

  virtual ~Log() = default;

  // Formats one line printf-style and hands it to WriteLine. Does nothing, not even the
  // formatting, while the log is not open. Texts enter a line only through %s. The line is
  // written as PrintableText (base/printable_text.h) makes it: a line end or another control in
  // a file name becomes "\x0A" and the like, so one event stays one line and a crafted name can
  // forge no other event nor drive the terminal of whoever reads the log.
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // True while lines are kept.
  virtual bool isOpen() const = 0;

 protected:
  // Keeps one finished line, without its line end.
  virtual void WriteLine(std::string_view line) = 0;
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_LOG_H_
