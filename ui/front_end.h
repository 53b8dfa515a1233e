// What the program asks of its user interface: the engine's progress interface (messages,
// diagnostics, a turn for pending events, the stop request), and, where the front end has one,
// the progress window. The console and the desktop front ends implement it; tests use a
// scripted one.
#ifndef CORVATA_UI_FRONT_END_H_
#define CORVATA_UI_FRONT_END_H_

#include "align/alignment_progress.h"

namespace corvata {

class ProgressHost;

class FrontEnd : public AlignmentProgress {
 public:
  // The front end's progress window (ui/progress_host.h), which carries an alignment; null for a
  // front end that can only show messages.
  virtual ProgressHost* progressHost() { return nullptr; }
};

}  // namespace corvata

#endif  // CORVATA_UI_FRONT_END_H_
