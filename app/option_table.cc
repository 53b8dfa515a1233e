#include "app/option_table.h"

#include <algorithm>
#include <utility>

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

template <std::size_t N>
bool IsIn(const std::array<std::string_view, N>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Unaliased(std::string name) {
  for (const auto& alias : OptionTable::kAliases) {
    if (name == alias[0]) return std::string(alias[1]);
  }
  return name;
}

// A token without its one or two leading minus signs.
std::string BodyOf(const std::string& token) {
  return token.substr(token.compare(0, 2, "--") == 0 ? 2 : 1);
}

// What an option token gives: the option it names and, written after its '=', its value.
struct OptionToken {
  std::string name;
  std::optional<std::string> value;
};

OptionToken Read(const std::string& token) {
  const std::string body = BodyOf(token);
  const std::size_t equals = body.find('=');
  if (equals == std::string::npos) return {Unaliased(body), std::nullopt};
  std::string name = Unaliased(body.substr(0, equals));
  // An '=' after an option without a value is no value: the user meant something else, and
  // is told that the whole token is unknown.
  if (!IsIn(OptionTable::kValueNames, name)) return {body, std::nullopt};
  return {std::move(name), body.substr(equals + 1)};
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The guarded option that token misses by letter case alone, and the token as written up to
// its '='; nothing when it misses none.
std::optional<OptionTable::NearMiss> NearMissOf(const std::string& token) {
  const std::string body = BodyOf(token);
  const std::string name = Unaliased(body.substr(0, body.find('=')));
  for (std::string_view guarded : OptionTable::kGuardedNames) {
    if (name != guarded && LowerCase(name) == guarded) {
      return OptionTable::NearMiss{token.substr(0, token.find('=')), std::string(guarded)};
    }
  }
  return std::nullopt;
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
  auto set = [this](const std::string& name, const std::string& value) {
    if (value == kNotGivenValue) {
      options_.erase(name);
    } else {
      options_[name] = value;
    }
  };
  for (const std::string& token : tokens) {
    if (!token.empty() && token[0] == '-') {
      OptionToken option = Read(token);
      pending.clear();
      if (option.value) {
        set(option.name, *option.value);
      } else {
        options_[option.name] = std::string();
        pending = option.name;
      }
      Note(option.name, token);
    } else if (!pending.empty()) {
      set(pending, token);
      pending.clear();
    }
  }
}

void OptionTable::Note(const std::string& name, const std::string& token) {
  if (IsIn(kNames, name)) return;
  if (std::optional<NearMiss> near = NearMissOf(token)) {
    const bool noted = std::any_of(nearMisses_.begin(), nearMisses_.end(),
                                   [&](const auto& entry) { return entry.first == name; });
    if (!noted) nearMisses_.emplace_back(name, *near);
    return;
  }
  const bool noted = std::any_of(unknown_.begin(), unknown_.end(),
                                 [&](const auto& entry) { return entry.first == name; });
  if (!noted) unknown_.emplace_back(name, token);
}

std::vector<std::string> OptionTable::UnknownOptions() const {
  std::vector<std::string> written;
  for (const auto& [name, token] : unknown_) {
    if (IsGiven(name)) written.push_back(token);
  }
  return written;
}

std::vector<OptionTable::NearMiss> OptionTable::NearMisses() const {
  std::vector<NearMiss> given;
  for (const auto& entry : nearMisses_) {
    const NearMiss& near = entry.second;
    // "-Trust=a" and "-Trust" are stored apart, but are one near miss to the user.
    const bool said = std::any_of(given.begin(), given.end(), [&](const NearMiss& other) {
      return other.written == near.written;
    });
    if (IsGiven(entry.first) && !said) given.push_back(near);
  }
  return given;
}

std::optional<std::string> OptionTable::Lookup(const std::string& name) const {
  auto it = options_.find(name);
  if (it == options_.end()) return std::nullopt;
  return it->second;
}

}  // namespace corvata
