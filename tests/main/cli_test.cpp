/*
 * Checks program::parse_args, which turns an argv array into either program::Args, holding url and
 * max_rows, or program::Exit, holding a status plus out and err text. The parse helper puts a
 * program name in front, so the cases list only options. The tests cover the defaults, accepted
 * values, usage errors that exit with status 2, help and version that exit with 0, and the program
 * name in the usage line.
 */
#include "main/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// `args` is taken by value so the name can be inserted. The c_str pointers stay valid while `args`
// lives, which covers the parse_args call.
program::ParseOutcome parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tickerdeck");
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  return program::parse_args(int(argv.size()), argv.data());
}

TEST(Cli, DefaultsWithoutArguments) {
  // With no options, the default URL and 50 rows come back.
  auto outcome = parse({});
  ASSERT_TRUE(std::holds_alternative<program::Args>(outcome));
  const auto& args = std::get<program::Args>(outcome);
  EXPECT_EQ(args.url, "ws://scanner.local:8765/ws");
  EXPECT_EQ(args.max_rows, 50u);
}

struct Accepted {
  std::vector<std::string> argv;
  std::string url;
  uint64_t max_rows;
};

TEST(Cli, AcceptedValues) {
  // max_rows accepts an optional "+" and the full uint64 range, 0 and UINT64_MAX included. The URL
  // is not checked as a URL. Both "--opt value" and "--opt=value" are accepted.
  const std::vector<Accepted> cases = {
      {{"--max-rows", "0"}, "ws://scanner.local:8765/ws", 0},
      {{"--max-rows", "+7"}, "ws://scanner.local:8765/ws", 7},
      {{"--max-rows=18446744073709551615"}, "ws://scanner.local:8765/ws", UINT64_MAX},
      {{"--url", "not a url at all"}, "not a url at all", 50},
      {{"--url=wss://h:1/p?q", "--max-rows=3"}, "wss://h:1/p?q", 3},
  };
  for (const auto& c : cases) {
    auto outcome = parse(c.argv);
    ASSERT_TRUE(std::holds_alternative<program::Args>(outcome)) << c.argv[0];
    EXPECT_EQ(std::get<program::Args>(outcome).url, c.url);
    EXPECT_EQ(std::get<program::Args>(outcome).max_rows, c.max_rows);
  }
}

TEST(Cli, UsageErrorsExitWithStatus2) {
  // The cases are a negative value, letters, an empty value, one past UINT64_MAX, an exponent, a
  // doubled sign, a leading space, a repeated option, an unknown option, a missing value, the
  // short form -u and a bare word.
  const std::vector<std::vector<std::string>> cases = {
      {"--max-rows", "-1"},
      {"--max-rows=-1"},
      {"--max-rows", "abc"},
      {"--max-rows="},
      {"--max-rows", "18446744073709551616"},
      {"--max-rows", "1e3"},
      {"--max-rows", "++1"},
      {"--max-rows", " 5"},
      {"--url", "a", "--url", "b"},
      {"--max-rows", "1", "--max-rows", "2"},
      {"--bogus"},
      {"--url"},
      {"-u", "x"},
      {"stray"},
  };
  for (const auto& c : cases) {
    auto outcome = parse(c);
    ASSERT_TRUE(std::holds_alternative<program::Exit>(outcome)) << c[0];
    const auto& exit = std::get<program::Exit>(outcome);
    EXPECT_EQ(exit.status, 2) << c[0];
    // Usage errors write only to err, never to out.
    EXPECT_TRUE(exit.out.empty());
    EXPECT_FALSE(exit.err.empty());
  }
}

// Version flags must print the exact version line. Help flags are checked only for a few fragments
// of their text, and both exit with 0.
TEST(Cli, HelpAndVersion) {
  for (const char* flag : {"-V", "--version"}) {
    auto outcome = parse({flag});
    ASSERT_TRUE(std::holds_alternative<program::Exit>(outcome));
    EXPECT_EQ(std::get<program::Exit>(outcome).status, 0);
    EXPECT_EQ(std::get<program::Exit>(outcome).out, "tickerdeck 0.1.0\n");
  }
  for (const char* flag : {"-h", "--help"}) {
    auto outcome = parse({flag});
    ASSERT_TRUE(std::holds_alternative<program::Exit>(outcome));
    const auto& exit = std::get<program::Exit>(outcome);
    EXPECT_EQ(exit.status, 0);
    EXPECT_NE(exit.out.find("Terminal UI for Ambertide market scanner"), std::string::npos);
    EXPECT_NE(exit.out.find("Usage: tickerdeck"), std::string::npos);
    EXPECT_NE(exit.out.find("--url URL"), std::string::npos);
    EXPECT_NE(exit.out.find("--max-rows MAX_ROWS"), std::string::npos);
    EXPECT_NE(exit.out.find("--version"), std::string::npos);
  }
}

TEST(Cli, UsageLineNamesTheProgramAsInvoked) {
  // parse_args is called directly here so that argv[0] is a path, which must appear after "Usage:
  // " as given.
  const char* argv[] = {"/opt/bin/td", "--help"};
  auto outcome = program::parse_args(2, argv);
  ASSERT_TRUE(std::holds_alternative<program::Exit>(outcome));
  EXPECT_NE(std::get<program::Exit>(outcome).out.find("Usage: /opt/bin/td"), std::string::npos);
}

}  // namespace
