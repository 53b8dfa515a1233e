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

std::string Unaliased(const std::string& name) {
  for (const auto& alias : corvata::OptionTable::kAliases) {
    if (name == alias[0]) return std::string(alias[1]);
  }
  return name;
}

bool TakesValue(const std::string& name) {
  const auto& names = corvata::OptionTable::kValueNames;
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The option an option token names: one or two minus signs off, an alias replaced; an option
// that takes a value may carry it after '=' (*inlineValue), any other '=' is part of the name.
std::string NameOf(const std::string& token, std::string* inlineValue = nullptr,
                   bool* hasInline = nullptr) {
  const std::string body = token.substr(token.rfind("--", 0) == 0 ? 2 : 1);
  const std::size_t equals = body.find('=');
  if (hasInline != nullptr) *hasInline = false;
  if (equals == std::string::npos) return Unaliased(body);
  const std::string name = Unaliased(body.substr(0, equals));
  if (!TakesValue(name)) return body;
  if (hasInline != nullptr) *hasInline = true;
  if (inlineValue != nullptr) *inlineValue = body.substr(equals + 1);
  return name;
}

bool IsOption(const std::string& token) { return !token.empty() && token[0] == '-'; }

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
  // The last token that names an option decides: its value is the text after its '=', else
  // the token after it, unless that is an option itself or the name is empty; the not-given
  // value removes the option.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (!IsOption(token)) continue;
    std::string inlineValue;
    bool hasInline = false;
    const std::string name = NameOf(token, &inlineValue, &hasInline);
    if (std::any_of(tokens.begin() + i + 1, tokens.end(),
                    [&](const std::string& t) { return IsOption(t) && NameOf(t) == name; })) {
      continue;
    }
    const bool hasNext = !hasInline && !name.empty() && i + 1 < tokens.size() &&
                         (tokens[i + 1].empty() || tokens[i + 1][0] != '-');
    const bool hasValue = hasInline || hasNext;
    const std::string given = hasInline ? inlineValue : hasNext ? tokens[i + 1] : std::string();
    const auto value = options.Lookup(name);
    Check(value.has_value() == options.IsGiven(name));
    if (hasValue && given == corvata::OptionTable::kNotGivenValue) {
      Check(!value.has_value());
    } else {
      Check(value == given);
    }
  }
  return 0;
}
