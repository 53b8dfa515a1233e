#include "ui/front_end.h"

namespace corvata {

void FrontEnd::ShowMessage(const std::string& text, MessageIcon icon) {
  if (!noBoxes_ || PrintsMessages()) {
    ShowBox(text, icon);
    return;
  }
  // A diagnostic is one line with its own line end: the usage text's closing one would leave an
  // empty line.
  std::string line = text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  ShowDiagnostic(line);
}

}  // namespace corvata
