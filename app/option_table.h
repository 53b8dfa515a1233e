// The command-line options of a run: a map from option name (without its leading minus signs)
// to value, filled once at start-up and only read afterwards.
#ifndef CORVATA_APP_OPTION_TABLE_H_
#define CORVATA_APP_OPTION_TABLE_H_

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvata {

class OptionTable {
 public:
  // The value that reads as "not given": the section sign 0xA7, the letters FLAGNOTFOUND and
  // 0xA7 again, as bytes. An option given this value counts as not given at all.
  static constexpr std::string_view kNotGivenValue =
      "\xA7"
      "FLAGNOTFOUND"
      "\xA7";

  // Splits a command-line tail into tokens: blanks separate, a double quote at the start of a
  // token groups up to the next double quote, an unterminated or empty quoted text ends the line.
  static std::vector<std::string> Tokenize(const std::string& text);

  // Adds the options of a command-line tail: Tokenize, then the option/value step.
  void Parse(const std::string& commandLineTail);
  // The option/value step alone, for a system that hands the program its arguments as a list:
  // a token that begins with '-' names an option (its value becomes empty), the token after it
  // is its value unless it is an option itself (kNotGivenValue removes the option), any other
  // token is ignored. The name is the token without one leading '-', or two ("--move" is
  // "move"); kAliases map other spellings to their option. "-X=V" and "--X=V" (split at the
  // first '=') are "-X V" for an option of kValueNames; after any other name the '=' makes the
  // whole token an unknown option ("-log=x").
  void Parse(const std::vector<std::string>& tokens);

  // The options the program reads, by name.
  static constexpr std::array<std::string_view, 15> kNames = {
      "source",         "target",           "log",   "move",  "changed",
      "getfingerprint", "checkfingerprint", "nomsg", "trust", "pause",
      "splay",          "dryrun",           "h",     "help",  "version"};
  // The options that take a value, the only ones that may be written "-X=VALUE".
  static constexpr std::array<std::string_view, 5> kValueNames = {"source", "target", "trust",
                                                                   "pause", "splay"};
  // The options whose near miss (the name in another letter case) is refused rather than
  // ignored: without them a run fails open.
  static constexpr std::array<std::string_view, 1> kGuardedNames = {"trust"};
  // Other names of options: {alias, option}.
  static constexpr std::array<std::array<std::string_view, 2>, 2> kAliases = {
      {{"dry-run", "dryrun"}, {"n", "dryrun"}}};

  // The given options that are not in kNames, as they were written ("-Dryrun"), each once, in
  // the order of their first occurrence; near misses are not among them.
  std::vector<std::string> UnknownOptions() const;

  // A given option that is a near miss of a guarded one: as written, up to any '=' ("-Trust"),
  // and the option meant ("trust").
  struct NearMiss {
    std::string written;
    std::string meant;
  };
  // The near misses given, each once, in the order of their first occurrence.
  std::vector<NearMiss> NearMisses() const;

  // A copy of the value stored for name; nothing when the option is not given.
  std::optional<std::string> Lookup(const std::string& name) const;
  // True when Lookup(name) has a value: the only test of presence in the program.
  bool IsGiven(const std::string& name) const { return options_.count(name) != 0; }

 private:
  // Remembers the option name, which token gave, when it is unknown or a near miss.
  void Note(const std::string& name, const std::string& token);

  std::map<std::string, std::string> options_;
  std::vector<std::pair<std::string, std::string>> unknown_;  // {name, as written}
  std::vector<std::pair<std::string, NearMiss>> nearMisses_;   // {name, near miss}
};

}  // namespace corvata

#endif  // CORVATA_APP_OPTION_TABLE_H_
