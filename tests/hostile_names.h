// The odd names and the deep tree of the hostile-tree tests, as each system allows them.
#ifndef CORVATA_TESTS_HOSTILE_NAMES_H_
#define CORVATA_TESTS_HOSTILE_NAMES_H_

#include <cstddef>
#include <string>
#include <vector>

namespace corvata::testing {

// Names that the system's file names allow and careless code gets wrong, each a file of its own.
extern const std::vector<std::string> kHostileNames;

// The length the deep tree's paths reach: beyond the longest path the system takes at once.
extern const std::size_t kDeepTreeLength;

}  // namespace corvata::testing

#endif  // CORVATA_TESTS_HOSTILE_NAMES_H_
