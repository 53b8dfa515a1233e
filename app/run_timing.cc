#include "app/run_timing.h"

#include <random>

#include "base/printable_text.h"

namespace corvata {
namespace {

// value as a whole number from 0 to most, or nothing: digits only, so that a sign, a blank, a
// fraction or a unit ("5s") is never read as something the user did not write.
std::optional<std::int64_t> WholeNumber(const std::string& value, std::int64_t most) {
  if (value.empty()) return std::nullopt;
  std::int64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
    if (number > most) return std::nullopt;  // also keeps a long run of digits from overflowing
  }
  return number;
}

// Reads the option name into *number, or says why it cannot; true when it is not given.
bool ReadOption(const OptionTable& options, const char* name, const char* unit, std::int64_t most,
                std::int64_t* number, std::string* refusal) {
  const std::optional<std::string> value = options.Lookup(name);
  if (!value) return true;
  const std::string range =
      std::string("a whole number of ") + unit + " from 0 to " + std::to_string(most);
  if (value->empty()) {
    *refusal = std::string("The option -") + name + " needs a value: " + range + ".";
    return false;
  }
  const std::optional<std::int64_t> read = WholeNumber(*value, most);
  if (!read) {
    *refusal = std::string("The option -") + name + " takes " + range + ", not \"" +
               PrintableText(*value) + "\".";
    return false;
  }
  *number = *read;
  return true;
}

}  // namespace

std::optional<RunTiming> ReadRunTiming(const OptionTable& options, std::string* refusal) {
  RunTiming timing;
  std::int64_t pause = timing.pause.count();
  std::int64_t splay = timing.splay.count();
  if (!ReadOption(options, "pause", "milliseconds", kMostPause.count(), &pause, refusal) ||
      !ReadOption(options, "splay", "seconds", kMostSplay.count(), &splay, refusal)) {
    return std::nullopt;
  }
  timing.pause = std::chrono::milliseconds(pause);
  timing.splay = std::chrono::seconds(splay);
  return timing;
}

std::chrono::milliseconds DrawSplay(std::chrono::seconds most, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::uniform_int_distribution<std::int64_t> wait(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(most).count());
  return std::chrono::milliseconds(wait(generator));
}

}  // namespace corvata
