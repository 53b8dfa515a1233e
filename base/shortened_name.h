// A name as a message shows it: a path from a manifest or a tree may be of any length, and one
// of megabytes would flood a terminal or a log. A name longer than kShownNameBytes is cut in
// the middle, its first and last parts kept around "...", never inside a UTF-8 character.
#ifndef CORVATA_BASE_SHORTENED_NAME_H_
#define CORVATA_BASE_SHORTENED_NAME_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace corvata {

inline constexpr std::size_t kShownNameBytes = 1024;

// name itself when it holds at most kShownNameBytes bytes, else at most that many with "...".
std::string ShortenedName(std::string_view name);

}  // namespace corvata

#endif  // CORVATA_BASE_SHORTENED_NAME_H_
