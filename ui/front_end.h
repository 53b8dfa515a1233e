// What the program asks of its user interface. The console and the desktop front ends
// implement it; tests use a scripted one.
#ifndef CORVATA_UI_FRONT_END_H_
#define CORVATA_UI_FRONT_END_H_

#include <string>

namespace corvata {

enum class MessageIcon { kInformation, kError };

class ProgressHost;

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Shows text to the user and returns when the user has seen it (a box was closed, or the text
  // was printed). Never waits for input on a console.
  virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;

  // Handles the user-interface events that are pending, then returns; never waits for new ones.
  virtual void PumpMessages() = 0;

  // The front end's progress window (ui/progress_host.h), which carries an alignment; null for a
  // front end that can only show messages.
  virtual ProgressHost* progressHost() { return nullptr; }
};

}  // namespace corvata

#endif  // CORVATA_UI_FRONT_END_H_
