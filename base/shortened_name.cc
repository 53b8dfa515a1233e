#include "base/shortened_name.h"

namespace corvata {
namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string ShortenedName(std::string_view name) {
  if (name.size() <= kShownNameBytes) return std::string(name);
  constexpr std::string_view kCut = "...";
  const std::size_t keep = (kShownNameBytes - kCut.size()) / 2;
  // The head ends, and the tail starts, on the first byte of a character.
  std::size_t headEnd = keep;
  while (headEnd > 0 && IsContinuation(name[headEnd])) --headEnd;
  std::size_t tailStart = name.size() - keep;
  while (tailStart < name.size() && IsContinuation(name[tailStart])) ++tailStart;
  return std::string(name.substr(0, headEnd)) + std::string(kCut) +
         std::string(name.substr(tailStart));
}

}  // namespace corvata
