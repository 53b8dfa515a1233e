// The names of a run's staged files, kept for every file of the tree until it is placed. They
// differ only in their random part (".corvata-HOST-PID-" then 16 hexadecimal digits, ".tmp"),
// so a name of that form with the run's first name's start is kept as its 8-byte number; any
// other name is kept whole.
#ifndef CORVATA_ALIGN_STAGED_NAMES_H_
#define CORVATA_ALIGN_STAGED_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/path_table.h"

namespace corvata {

class StagedNames {
 public:
  // Keeps name; returns its index, from 0 on.
  std::uint32_t Add(std::string_view name);
  // Makes room for names more, so that a whole tree's grow once, not by doubling.
  void Reserve(std::size_t names) {
    numbers_.reserve(numbers_.size() + names);
    whole_.reserve(whole_.size() + names);
  }
  std::string operator[](std::uint32_t index) const;
  std::size_t size() const { return numbers_.size(); }

 private:
  std::optional<std::string> start_;    // what the first name of the usual form begins with
  std::vector<std::uint64_t> numbers_;  // of each name: its random part, or its index in others_
  std::vector<bool> whole_;             // of each name: kept in others_
  PathTable others_;
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_STAGED_NAMES_H_
