// The front end for machines without a display (ssh, cron, CI): messages are printed, the
// information ones on standard output and the errors on standard error. Nothing waits for input.
#ifndef CORVATA_UI_CONSOLE_CONSOLE_FRONT_END_H_
#define CORVATA_UI_CONSOLE_CONSOLE_FRONT_END_H_

#include "platform/platform.h"
#include "ui/front_end.h"

namespace corvata {

class ConsoleFrontEnd : public FrontEnd {
 public:
  explicit ConsoleFrontEnd(Platform& platform) : platform_(platform) {}

  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void PumpMessages() override {}

 protected:
  Platform& platform_;
};

}  // namespace corvata

#endif  // CORVATA_UI_CONSOLE_CONSOLE_FRONT_END_H_
