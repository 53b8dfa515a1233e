#include "ui/front_end.h"

#include <algorithm>

namespace corvata {

std::string BoxText(const std::string& text) {
  static constexpr char kCut[] = "...";
  const std::size_t keep = kBoxWordLimit - (sizeof kCut - 1);
  std::string shown;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", pos), text.size());
    if (end - pos > kBoxWordLimit) {
      // A byte cut out of a UTF-8 character would show as garbage: the cut moves to a start.
      std::size_t head = pos + (keep + 1) / 2;
      while (head > pos && (static_cast<unsigned char>(text[head]) & 0xC0) == 0x80) --head;
      std::size_t tail = end - keep / 2;
      while (tail < end && (static_cast<unsigned char>(text[tail]) & 0xC0) == 0x80) ++tail;
      shown.append(text, pos, head - pos).append(kCut).append(text, tail, end - tail);
    } else {
      shown.append(text, pos, end - pos);
    }
    if (end < text.size()) shown.push_back(text[end]);
    pos = end + 1;
  }
  return shown;
}

void FrontEnd::ShowMessage(const std::string& text, MessageIcon icon) {
  // A printed message keeps its names whole: a terminal wraps them, and a script reads them.
  if (PrintsMessages()) {
    ShowBox(text, icon);
    return;
  }
  if (!noBoxes_) {
    ShowBox(BoxText(text), icon);
    return;
  }
  // A diagnostic is one line with its own line end: the usage text's closing one would leave an
  // empty line.
  std::string line = text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  ShowDiagnostic(line);
}

}  // namespace corvata
