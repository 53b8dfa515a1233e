// How a run is timed, as the command line asks: -pause MS, the wait before each file, and
// -splay SECONDS, the most a scheduled run waits, at random, before it reads anything, so that
// the machines one schedule starts together reach the share spread over that time.
#ifndef CORVATA_APP_RUN_TIMING_H_
#define CORVATA_APP_RUN_TIMING_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "align/alignment_options.h"
#include "app/option_table.h"

namespace corvata {

inline constexpr std::chrono::milliseconds kMostPause{10000};
inline constexpr std::chrono::seconds kMostSplay{3600};

struct RunTiming {
  std::chrono::milliseconds pause = kPauseBeforeEachFile;
  std::chrono::seconds splay{0};  // 0: no wait
};

// The timing options asks for; an option not given keeps its default. A value that is missing
// (the option last, or followed by another option, or an empty word) or that is not a whole
// number (decimal digits alone) from 0 to the option's most gives nothing, and *refusal says
// which option and why, as ReadRunTiming's callers show it:
//   The option -pause needs a value: a whole number of milliseconds from 0 to 10000.
//   The option -splay takes a whole number of seconds from 0 to 3600, not "5x".
std::optional<RunTiming> ReadRunTiming(const OptionTable& options, std::string* refusal);

// A wait drawn evenly from 0 to most, both included, in whole milliseconds, by a generator
// seeded with seed: the same seed, the same wait.
std::chrono::milliseconds DrawSplay(std::chrono::seconds most, std::uint64_t seed);

}  // namespace corvata

#endif  // CORVATA_APP_RUN_TIMING_H_
