#include "app/option_table.h"

#include <algorithm>

namespace corvata {

namespace {

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Trim(const std::string& s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && IsWhiteSpace(s[begin])) ++begin;
  while (end > begin && IsWhiteSpace(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// The option a token names: one or two minus signs taken away, an alias replaced.
std::string NameOf(const std::string& token) {
  std::string name = token.substr(token.compare(0, 2, "--") == 0 ? 2 : 1);
  for (const auto& alias : OptionTable::kAliases) {
    if (name == alias[0]) return std::string(alias[1]);
  }
  return name;
}

bool IsKnown(const std::string& name) {
  return std::find(OptionTable::kNames.begin(), OptionTable::kNames.end(), name) !=
         OptionTable::kNames.end();
}

}  // namespace

std::vector<std::string> OptionTable::Tokenize(const std::string& text) {
  std::vector<std::string> tokens;
  std::size_t pos = 0;
  const std::size_t size = text.size();
  auto skipWhiteSpace = [&] {
    while (pos < size && IsWhiteSpace(text[pos])) ++pos;
  };
  skipWhiteSpace();
  while (pos < size) {
    std::string token;
    if (text[pos] == '"') {
      ++pos;
      if (pos == size) break;
      // The character right after the opening quote is never the closing one, so "" followed
      // by more text does not close at once; it closes at the next quote, or drops the rest.
      std::size_t close = text.find('"', pos + 1);
      if (close == std::string::npos) break;
      token = text.substr(pos, close - pos);
      pos = close + 1;
    } else {
      std::size_t space = text.find(' ', pos);
      if (space == std::string::npos) {
        tokens.push_back(Trim(text.substr(pos)));
        break;
      }
      token = text.substr(pos, space - pos);
      pos = space + 1;
    }
    tokens.push_back(Trim(token));
    skipWhiteSpace();
  }
  return tokens;
}

void OptionTable::Parse(const std::string& commandLineTail) { Parse(Tokenize(commandLineTail)); }

void OptionTable::Parse(const std::vector<std::string>& tokens) {
  std::string pending;
  for (const std::string& token : tokens) {
    if (!token.empty() && token[0] == '-') {
      pending = NameOf(token);
      options_[pending] = std::string();
      const bool noted = std::any_of(unknown_.begin(), unknown_.end(),
                                     [&](const auto& entry) { return entry.first == pending; });
      if (!IsKnown(pending) && !noted) unknown_.emplace_back(pending, token);
    } else if (!pending.empty()) {
      if (token == kNotGivenValue) {
        options_.erase(pending);
      } else {
        options_[pending] = token;
      }
      pending.clear();
    }
  }
}

std::vector<std::string> OptionTable::UnknownOptions() const {
  std::vector<std::string> written;
  for (const auto& [name, token] : unknown_) {
    if (IsGiven(name)) written.push_back(token);
  }
  return written;
}

std::optional<std::string> OptionTable::Lookup(const std::string& name) const {
  auto it = options_.find(name);
  if (it == options_.end()) return std::nullopt;
  return it->second;
}

}  // namespace corvata
