// The version gate: a copy goes ahead only when the source's version is not below the target's.
#ifndef CORVATA_ALIGN_VERSION_GATE_H_
#define CORVATA_ALIGN_VERSION_GATE_H_

#include <optional>
#include <string>

#include "align/log.h"
#include "fs/path_syntax.h"
#include "fs/text_file.h"
#include "platform/platform.h"

namespace corvata {

// Why a copy from sourceDir to targetDir is refused, or empty when it may go ahead: the nearest
// vs.txt of sourceDir against the nearest one of targetDir, each searched from the directory's
// absolute form, so that a relative spelling climbs above the current directory as the absolute
// one does. Allowed when the source has one and the target none or a version not above it;
// else kLogNoSourceVersion, or kLogUpdateRefused with the two versions. A version file that
// cannot be opened reads as 0; one that fails while it is read throws CorvataException. With
// kept, the source's version file, when it is small and was read in whole, is kept there.
std::string UpdateRefusal(Platform& platform, const std::string& sourceDir,
                          const std::string& targetDir, KeptFiles* kept = nullptr);

// The version the gate reads for a tree at dir (its nearest vs.txt from its absolute form, with
// the same reading rules), or nothing when there is no vs.txt.
std::optional<int> TreeVersion(Platform& platform, const std::string& dir);

// The nearest version file for dir: dir's own "vs.txt", else its parent's, and so on, climbing
// the text of dir as it is given; empty when there is none.
std::string FindVersionFile(Platform& platform, const std::string& dir,
                            const PathSyntax& syntax = NativeSyntax());

// The number at the start of a version file's first line, read as atoi reads it.
int ParseVersionNumber(const std::string& line);

}  // namespace corvata

#endif  // CORVATA_ALIGN_VERSION_GATE_H_
