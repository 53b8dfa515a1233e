#include "ui/console/console_front_end.h"

namespace corvata {

void ConsoleFrontEnd::ShowMessage(const std::string& text, MessageIcon icon) {
  // A box shows its text as lines; on a terminal the last line needs its own line end.
  std::string line = text;
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  platform_.Print(icon == MessageIcon::kInformation ? Stream::kOutput : Stream::kError, line);
}

}  // namespace corvata
