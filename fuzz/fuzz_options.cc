// The command-line tokenizer and the option/value step: no crash, and every token is the
// trimmed text it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/option_table.h"

namespace {

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto tokens = corvata::OptionTable::Tokenize(text);
  std::size_t total = 0;
  for (const auto& token : tokens) {
    total += token.size();
    if (!token.empty()) {
      Check(!IsWhiteSpace(token.front()) && !IsWhiteSpace(token.back()));
    }
    Check(text.find(token) != std::string::npos);
  }
  Check(total <= size);

  corvata::OptionTable options;
  options.Parse(text);
  // Every option token leaves its name in the table, unless a value is the not-found text
  // itself (which makes its option count as not given).
  const bool sentinelInside = text.find(corvata::OptionTable::kNotFound) != std::string::npos;
  for (const auto& token : tokens) {
    if (!sentinelInside && !token.empty() && token[0] == '-') {
      Check(options.IsGiven(token.substr(1)));
    }
  }
  return 0;
}
