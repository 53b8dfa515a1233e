// What the engine asks of the person's side while it works, in its own terms: a turn for the
// user interface between two files, whether a stop has been asked for, and how a message or a
// diagnostic reaches the user. The front ends (console, Qt, Win32) implement it; tests record it.
// Everything is called on the engine's thread.
#ifndef CORVATA_ALIGN_ALIGNMENT_PROGRESS_H_
#define CORVATA_ALIGN_ALIGNMENT_PROGRESS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "align/alignment_result.h"

namespace corvata {

enum class MessageIcon { kInformation, kError };

class AlignmentProgress {
 public:
  virtual ~AlignmentProgress() = default;

  // Handles the user-interface events that are pending, then returns; never waits for new ones.
  virtual void PumpMessages() = 0;

  // True once the user or the system asked the work to stop (a signal, the window closed).
  virtual bool StopRequested() = 0;

  // Shows text to the user and returns when the user has seen it (a box was closed, or the text
  // was printed). Never waits for input on a console.
  virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;

  // A note for a person watching the program run, which must not stop it: printed on
  // standard error by every front end, never shown in a box.
  virtual void ShowDiagnostic(const std::string& text) = 0;

  // How far the work is, for a person watching it. These have empty bodies: a caller that draws
  // no progress needs none of them.
  //
  // The transfer begins with files selected pairs, whose sources hold bytes in all.
  virtual void TransferStarting(std::size_t /*files*/, std::uint64_t /*bytes*/) {}
  // One pair is done: its source's bytes, and whether it was aligned (false: failed, logged).
  virtual void FileDone(std::uint64_t /*bytes*/, bool /*aligned*/) {}
  // A staged alignment staged one pair, checked: drawn as a pair done, its source's bytes.
  virtual void FileStaged(std::uint64_t bytes) { FileDone(bytes, true); }
  // A staged alignment has staged its files and now renames files of them into place.
  virtual void PuttingInPlace(std::size_t /*files*/) {}
  // A staged pair was renamed into place (aligned) or not; it was drawn already when staged.
  virtual void StagedFilePlaced(bool /*aligned*/) {}
  // The work was aborted: nothing of its progress is to be drawn any more. Its abort message
  // follows, then WorkEnded.
  virtual void WorkAborted() {}
  // The work is over, whatever its outcome; summary says what it did. The last call of a run.
  virtual void WorkEnded(const AlignmentSummary& /*summary*/) {}
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_ALIGNMENT_PROGRESS_H_
