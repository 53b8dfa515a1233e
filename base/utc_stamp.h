// A moment as a name can carry it: "20270103-221500" for 2027-01-03 22:15:00 UTC, so that names
// made at different times sort in the order they were made.
#ifndef CORVATA_BASE_UTC_STAMP_H_
#define CORVATA_BASE_UTC_STAMP_H_

#include <cstdint>
#include <string>

namespace corvata {

// seconds since 1970-01-01 00:00:00 UTC as YYYYMMDD-HHMMSS (UTC).
std::string UtcStamp(std::int64_t seconds);

}  // namespace corvata

#endif  // CORVATA_BASE_UTC_STAMP_H_
