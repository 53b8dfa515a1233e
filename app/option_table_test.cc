#include "app/option_table.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvata {
namespace {

using Table = std::map<std::string, std::string>;

// Every option the table holds for the names a test cares about.
Table Contents(const OptionTable& options, const std::vector<std::string>& names) {
  Table table;
  for (const auto& name : names) {
    if (auto value = options.Lookup(name)) {
      EXPECT_TRUE(options.IsGiven(name)) << name;
      table[name] = *value;
    } else {
      EXPECT_FALSE(options.IsGiven(name)) << name;
    }
  }
  return table;
}

TEST(OptionTableTest, AnOptionNotGivenHasNoValue) {
  OptionTable empty;
  EXPECT_EQ(empty.Lookup("source"), std::nullopt);
  EXPECT_FALSE(empty.IsGiven("source"));
}

// The section sign 0xA7, FLAGNOTFOUND and 0xA7 again, as bytes.
const std::string kNotGiven = "\xA7" "FLAGNOTFOUND" "\xA7";

TEST(OptionTableTest, NotGivenValueIsSectionSignFlagNotFoundSectionSign) {
  EXPECT_EQ(OptionTable::kNotGivenValue, kNotGiven);
  EXPECT_EQ(kNotGiven.size(), 14u);
  EXPECT_EQ(static_cast<unsigned char>(kNotGiven.front()), 0xA7);
  EXPECT_EQ(static_cast<unsigned char>(kNotGiven.back()), 0xA7);
}

// A value that is the not-given text leaves its option not given, as a list and as a text.
TEST(OptionTableTest, ValueEqualToNotGivenValueCountsAsNotGiven) {
  static const struct {
    std::vector<std::string> arguments;
    std::optional<std::string> source;
  } cases[] = {
      {{"-source", kNotGiven}, std::nullopt},
      {{"-source", "a", "-source", kNotGiven}, std::nullopt},
      {{"-source", kNotGiven, "a"}, std::nullopt},
      {{"-source", kNotGiven, "-source"}, ""},
      {{"-source", kNotGiven, "-source", "b"}, "b"},
      {{"-source", kNotGiven + "x"}, kNotGiven + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    OptionTable list;
    list.Parse(c.arguments);
    EXPECT_EQ(list.Lookup("source"), c.source);
    EXPECT_EQ(list.IsGiven("source"), c.source.has_value());
    std::string tail;
    for (const auto& argument : c.arguments) tail += argument + " ";
    OptionTable text;
    text.Parse(tail);
    EXPECT_EQ(text.Lookup("source"), c.source);
  }
  // An empty name takes no value, so the text is ignored there.
  OptionTable dash;
  dash.Parse(std::vector<std::string>{"-", kNotGiven});
  EXPECT_EQ(dash.Lookup(""), "");
}

// The worked examples: the tail, its tokens, and the options they leave (names probed below).
struct TokenizeCase {
  std::string tail;
  std::vector<std::string> tokens;
  Table table;
};

const std::vector<std::string> kNames = {"",     "source", "target", "move", "log",
                                         "source=C:\\a", "source\tC:\\a"};

const TokenizeCase kTokenizeCases[] = {
    {"-source C:\\src -target \"D:\\my target\" -move",
     {"-source", "C:\\src", "-target", "D:\\my target", "-move"},
     {{"source", "C:\\src"}, {"target", "D:\\my target"}, {"move", ""}}},
    {"-source C:\\a -source", {"-source", "C:\\a", "-source"}, {{"source", ""}}},
    {"-source C:\\a b -log", {"-source", "C:\\a", "b", "-log"}, {{"source", "C:\\a"}, {"log", ""}}},
    {"value -source", {"value", "-source"}, {{"source", ""}}},
    {"-source -target D:\\t", {"-source", "-target", "D:\\t"}, {{"source", ""}, {"target", "D:\\t"}}},
    {"- C:\\x -target D:\\t", {"-", "C:\\x", "-target", "D:\\t"}, {{"", ""}, {"target", "D:\\t"}}},
    {"-target \"\" -move", {"-target"}, {{"target", ""}}},
    {"-target \" \" -move", {"-target", "", "-move"}, {{"target", ""}, {"move", ""}}},
    {"-target \"D:\\x", {"-target"}, {{"target", ""}}},
    {"\"a b\"c d", {"a b", "c", "d"}, {}},
    {"abc\"d e\"", {"abc\"d", "e\""}, {}},
    {"-source=C:\\a", {"-source=C:\\a"}, {{"source", "C:\\a"}}},
    {"-source\tC:\\a", {"-source\tC:\\a"}, {{"source\tC:\\a", ""}}},
    // Edge cases beyond the worked examples.
    {"", {}, {}},
    {" \t \r\n ", {}, {}},
    {"   -source    C:\\a   ", {"-source", "C:\\a"}, {{"source", "C:\\a"}}},
    {"-source \"  D:\\my dir  \"", {"-source", "D:\\my dir"}, {{"source", "D:\\my dir"}}},
    {"-source \" \" x", {"-source", "", "x"}, {{"source", ""}}},
    {"\"-move\" x", {"-move", "x"}, {{"move", "x"}}},
    {"-source a b c", {"-source", "a", "b", "c"}, {{"source", "a"}}},
    {"\"", {}, {}},
};

TEST(OptionTableTest, TokenizeAndParseTable) {
  for (const auto& c : kTokenizeCases) {
    SCOPED_TRACE("tail: [" + c.tail + "]");
    EXPECT_EQ(OptionTable::Tokenize(c.tail), c.tokens);
    OptionTable options;
    options.Parse(c.tail);
    EXPECT_EQ(Contents(options, kNames), c.table);
  }
}

// Every option may be written with one minus sign or two, and -dryrun has other names besides.
TEST(OptionTableTest, OneOrTwoMinusSignsAndTheAliasesNameTheSameOption) {
  static const struct {
    std::vector<std::string> arguments;
    Table table;
  } cases[] = {
      {{"--move", "--log", "x"}, {{"move", ""}, {"log", "x"}}},
      {{"--source", "s", "-target", "t"}, {{"source", "s"}, {"target", "t"}}},
      {{"--dryrun"}, {{"dryrun", ""}}},
      {{"-dry-run"}, {{"dryrun", ""}}},
      {{"--dry-run"}, {{"dryrun", ""}}},
      {{"-n"}, {{"dryrun", ""}}},
      {{"--n"}, {{"dryrun", ""}}},
      {{"--help"}, {{"help", ""}}},
      {{"--version"}, {{"version", ""}}},
      {{"-version"}, {{"version", ""}}},
      {{"---move"}, {{"-move", ""}}},  // three are one too many
      {{"--"}, {{"", ""}}},
      {{"-Move", "-N", "-Dry-run"}, {{"Move", ""}, {"N", ""}, {"Dry-run", ""}}},
  };
  const std::vector<std::string> names = {
      "",     "move",  "log",     "source",   "target", "dryrun", "dry-run", "n",
      "help", "-help", "version", "-version", "-move",  "Move",   "N",       "Dry-run"};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    OptionTable options;
    options.Parse(c.arguments);
    EXPECT_EQ(Contents(options, names), c.table);
    // The same as one text, as Windows hands it over.
    std::string tail;
    for (const auto& argument : c.arguments) tail += argument + " ";
    OptionTable text;
    text.Parse(tail);
    EXPECT_EQ(Contents(text, names), c.table);
  }
}

// The options the program does not read, as the user wrote them, for the warning about them.
TEST(OptionTableTest, UnknownOptionsAreListedAsWrittenEachOnce) {
  static const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> unknown;
  } cases[] = {
      {{}, {}},
      {{"-source", "s", "-target", "t", "-log", "-move", "-changed", "-getfingerprint",
        "-checkfingerprint", "-nomsg", "-dryrun", "-h", "-help", "-version"},
       {}},
      {{"--source", "s", "--target", "t", "-n", "-dry-run", "--dry-run", "--help", "--version"},
       {}},
      {{"-Dryrun", "-source", "s"}, {"-Dryrun"}},
      {{"-Move", "x", "--Foo", "-Move", "-Foo"}, {"-Move", "--Foo"}},
      {{"-nope", kNotGiven}, {}},  // the not-given value takes it away
      {{"-nope", kNotGiven, "-nope"}, {"-nope"}},
      {{"-", "---log", "-source=x"}, {"-", "---log"}},
      {{"-log=x", "--move=", "-n=1", "-log"}, {"-log=x", "--move=", "-n=1"}},
      {{"dryrun", "n"}, {}},  // words without a minus sign are no options
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    OptionTable options;
    options.Parse(c.arguments);
    EXPECT_EQ(options.UnknownOptions(), c.unknown);
  }
}

// "-X=VALUE" and "--X=VALUE" are "-X VALUE" for an option that takes a value, split at the first
// '='; the token after them is no value of theirs. After any other name the '=' is part of it.
TEST(OptionTableTest, AnOptionThatTakesAValueMayCarryItAfterAnEqualsSign) {
  static const struct {
    std::vector<std::string> arguments;
    Table table;
  } cases[] = {
      {{"-source=/s", "--target=/t"}, {{"source", "/s"}, {"target", "/t"}}},
      {{"--trust=k1.pub", "-pause=5", "-splay=60"},
       {{"trust", "k1.pub"}, {"pause", "5"}, {"splay", "60"}}},
      {{"-source=a=b", "-target==t"}, {{"source", "a=b"}, {"target", "=t"}}},
      {{"-source=", "x"}, {{"source", ""}}},
      {{"-source=/s", "/other"}, {{"source", "/s"}}},
      {{"-source", "/a", "-source=/b"}, {{"source", "/b"}}},
      {{"-source=/b", "-source", "/a"}, {{"source", "/a"}}},
      {{"-source=" + kNotGiven}, {}},
      {{"-source=/a", "-source=" + kNotGiven}, {}},
      {{"-log=x", "-move=", "-n=1"}, {{"log=x", ""}, {"move=", ""}, {"n=1", ""}}},
      {{"-log=x", "y"}, {{"log=x", "y"}}},
      {{"-Source=/s"}, {{"Source=/s", ""}}},
  };
  const std::vector<std::string> names = {"source", "target", "trust", "pause", "splay", "log",
                                          "move",   "dryrun", "log=x", "move=", "n=1",   "Source=/s"};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    OptionTable options;
    options.Parse(c.arguments);
    EXPECT_EQ(Contents(options, names), c.table);
    std::string tail;
    for (const auto& argument : c.arguments) tail += argument + " ";
    OptionTable text;
    text.Parse(tail);
    EXPECT_EQ(Contents(text, names), c.table);
  }
}

// A near miss of -trust is set apart from the options that are only ignored: written as given up
// to its '=', with the option it misses.
TEST(OptionTableTest, ANearMissOfTrustIsNotAmongTheIgnoredOptions) {
  static const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> misses;  // as written
    std::vector<std::string> unknown;
  } cases[] = {
      {{"-trust", "k1.pub", "--trust=k1.pub", "-trust=k1.pub"}, {}, {}},
      {{"-Trust", "k1.pub"}, {"-Trust"}, {}},
      {{"--TRUST=k1.pub", "-tRuSt"}, {"--TRUST", "-tRuSt"}, {}},
      {{"-Trust=a", "-Trust=b", "-Trust"}, {"-Trust"}, {}},
      {{"-Trust", kNotGiven}, {}, {}},
      {{"-Trusted", "-trusts", "-Move"}, {}, {"-Trusted", "-trusts", "-Move"}},
      {{"-Trust", "-Dryrun"}, {"-Trust"}, {"-Dryrun"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    OptionTable options;
    options.Parse(c.arguments);
    std::vector<std::string> misses;
    for (const OptionTable::NearMiss& miss : options.NearMisses()) {
      EXPECT_EQ(miss.meant, "trust");
      misses.push_back(miss.written);
    }
    EXPECT_EQ(misses, c.misses);
    EXPECT_EQ(options.UnknownOptions(), c.unknown);
  }
}

TEST(OptionTableTest, NamesAreCaseSensitive) {
  OptionTable options;
  options.Parse("-Help -Source x");
  EXPECT_FALSE(options.IsGiven("help"));
  EXPECT_FALSE(options.IsGiven("source"));
  EXPECT_TRUE(options.IsGiven("Help"));
  EXPECT_EQ(options.Lookup("Source"), "x");
}

// The argument list that Linux hands the program: the tokens as they stand, never re-split.
struct ArgumentCase {
  const char* what;
  std::vector<std::string> arguments;
  Table table;
};

const ArgumentCase kArgumentCases[] = {
    {"a value with spaces stays one value",
     {"-source", "/a b/c d", "-target", "x"},
     {{"source", "/a b/c d"}, {"target", "x"}}},
    {"an empty argument is an empty value that clears the pending name",
     {"-target", "", "-source", "s", "ignored"},
     {{"target", ""}, {"source", "s"}}},
    {"a repeated option takes its last occurrence",
     {"-source", "a", "-source", "b", "-source"},
     {{"source", ""}}},
    {"a value beginning with a minus sign is an option",
     {"-source", "-target", "t"},
     {{"source", ""}, {"target", "t"}}},
    {"quotes inside an argument are kept", {"-source", "\"q\" r"}, {{"source", "\"q\" r"}}},
    {"a tab inside an argument is part of it", {"-log\tx"}, {}},
};

TEST(OptionTableTest, ArgumentListGoesStraightToOptionValueStep) {
  for (const auto& c : kArgumentCases) {
    SCOPED_TRACE(c.what);
    OptionTable options;
    options.Parse(c.arguments);
    EXPECT_EQ(Contents(options, kNames), c.table);
  }
}

TEST(OptionTableTest, EachParseAddsToTheOptionsBefore) {
  OptionTable options;
  options.Parse("-source a");
  options.Parse("-target b");
  EXPECT_EQ(options.Lookup("source"), "a");
  EXPECT_EQ(options.Lookup("target"), "b");
  EXPECT_EQ(options.Lookup("log"), std::nullopt);
}

}  // namespace
}  // namespace corvata
