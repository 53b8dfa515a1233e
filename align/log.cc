#include "align/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/printable_text.h"

namespace corvata {

void Log::Write(const char* format, ...) {
  if (!isOpen()) return;
  char buffer[kLineBufferSize];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return;
  // vsnprintf cuts at the buffer's end and reports the length it wanted.
  std::size_t kept = static_cast<std::size_t>(length) < sizeof buffer
                         ? static_cast<std::size_t>(length)
                         : sizeof buffer - 1;
  WriteLine(PrintableText(std::string_view(buffer, kept)));
}

}  // namespace corvata
