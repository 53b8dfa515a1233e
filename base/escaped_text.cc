#include "base/escaped_text.h"

#include <cstddef>

#include "base/printable_text.h"

namespace corvata {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the character that starts text when a field keeps it, else 0.
std::size_t KeptLength(std::string_view text, KeptBytes kept) {
  if (text.front() == '\\') return 0;
  if (kept == KeptBytes::kPrintableUtf8) return PrintableLength(text);
  const auto byte = static_cast<unsigned char>(text.front());
  return byte > 0x20 && byte < 0x7F ? 1 : 0;
}

}  // namespace

std::string EscapeText(std::string_view text, KeptBytes kept) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  while (!text.empty()) {
    if (std::size_t length = KeptLength(text, kept)) {
      escaped.append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte == '\\') {
      escaped += "\\\\";
    } else if (byte == '\n') {
      escaped += "\\n";
    } else {
      escaped += "\\x";
      escaped += kDigits[byte >> 4];
      escaped += kDigits[byte & 0xf];
    }
    text.remove_prefix(1);
  }
  return escaped;
}

std::optional<std::string> UnescapeText(std::string_view escaped) {
  std::string text;
  text.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') {
      text += escaped[i];
      continue;
    }
    if (++i == escaped.size()) return std::nullopt;
    if (escaped[i] == '\\') {
      text += '\\';
    } else if (escaped[i] == 'n') {
      text += '\n';
    } else if (escaped[i] == 'x' && i + 2 < escaped.size() && HexDigit(escaped[i + 1]) >= 0 &&
               HexDigit(escaped[i + 2]) >= 0) {
      text += static_cast<char>(HexDigit(escaped[i + 1]) << 4 | HexDigit(escaped[i + 2]));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return text;
}

}  // namespace corvata
