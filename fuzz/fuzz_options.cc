// The command-line tokenizer and the option/value step: no crash, every token is the trimmed
// text it came from, and the table holds what the last occurrence of each option gave it.
#include <algorithm>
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
  // The last occurrence of each option token decides: the token after it is its value, unless
  // that is an option itself or the name is empty; the not-given value removes the option.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (token.empty() || token[0] != '-') continue;
    if (std::find(tokens.begin() + i + 1, tokens.end(), token) != tokens.end()) continue;
    const std::string name = token.substr(1);
    const bool hasValue = !name.empty() && i + 1 < tokens.size() &&
                          (tokens[i + 1].empty() || tokens[i + 1][0] != '-');
    const auto value = options.Lookup(name);
    Check(value.has_value() == options.IsGiven(name));
    if (hasValue && tokens[i + 1] == corvata::OptionTable::kNotGivenValue) {
      Check(!value.has_value());
    } else {
      Check(value == (hasValue ? tokens[i + 1] : std::string()));
    }
  }
  return 0;
}
