// The manifest "fgprint.txt.manifest": every file of a tree with its hash, size and mode, as UTF-8
// text with LF line ends. Its header gives the format's version, the hash's name, the tree's
// vs.txt number when it has one and its fingerprint number; then one line a file, sorted by the
// bytes of its path: "<hash in hex> <size> <mode, 4 octal digits> <path>". A path is written
// below the tree with '/' between its levels, escaped as EscapeText with kPrintableUtf8 (a
// backslash "\\", a line feed "\n", any other byte not of printable UTF-8 "\xhh"). This is
// the format alone: reading and writing it and comparing a tree with it are in tree_manifest.h.
#ifndef CORVATA_FINGERPRINT_MANIFEST_H_
#define CORVATA_FINGERPRINT_MANIFEST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fingerprint/file_hash.h"
#include "fingerprint/manifest_entries.h"

namespace corvata {

// The manifest's name in the tree's top directory, and its signature's beside it.
inline constexpr char kManifestFileName[] = "fgprint.txt.manifest";
inline constexpr char kManifestSignatureFileName[] = "fgprint.txt.manifest.minisig";
// The version of the format this program writes and reads.
inline constexpr int kManifestFormatVersion = 1;

struct Manifest {
  std::optional<int> version;  // the tree's vs.txt number; not written when negative
  std::uint32_t fingerprint = 0;
  ManifestEntries entries;  // sorted by path, byte by byte, no path twice
  bool operator==(const Manifest&) const = default;
};

// True for the three files at a tree's top that a manifest never lists: the fingerprint file,
// the manifest and its signature. Deeper files of those names are listed like any other.
bool LeftOutOfManifest(std::string_view pathBelowRoot);

// The manifest's text.
std::string FormatManifest(const Manifest& manifest);

// FormatManifest's header lines, and one entry's line with its line end appended to *text: for a
// writer that gives a large manifest piece by piece, its entries in the order of their paths.
std::string FormatManifestHeader(std::optional<int> version, std::uint32_t fingerprint);
void AppendManifestLine(std::string_view path, const FileHash& hash, std::uint64_t size,
                        std::uint32_t mode, std::string* text);

// Reads a manifest's text into *manifest. Returns empty when it is well-formed, else why not,
// naming the line ("line 7: the size is not a decimal number"), with *manifest left empty: a
// manifest that cannot be read in full vouches for nothing.
std::string ParseManifest(std::string_view text, Manifest* manifest);

// ParseManifest of a text given piece by piece, as its file is read: a manifest of millions of
// lines is parsed without ever being one text in memory. Pieces may end anywhere, in a line
// too. Of several faults, the one ParseManifest of the whole text would name is named.
class ManifestParser {
 public:
  // Makes room for the entries of a text of about bytes (a file's size, when it is known).
  void ExpectBytes(std::uint64_t bytes);
  void Add(std::string_view piece);
  // Once every piece was added: empty with *manifest the whole manifest, or why not.
  std::string Finish(Manifest* manifest);

 private:
  void TakeLine(std::string_view line);
  std::string HeaderLine(std::string_view line);

  enum class Expect { kFormat, kHash, kVersionOrFingerprint, kFingerprint, kEntries };
  Expect expect_ = Expect::kFormat;
  Manifest read_;
  std::string partial_;        // the start of a line that a piece ended in
  std::uint64_t bytes_ = 0;    // taken so far
  std::size_t lines_ = 0;      // lines ended so far
  std::string head_;           // the text's first bytes, up to 3, for a byte-order mark
  char last_ = 0;              // the text's last byte
  std::size_t carriageReturnLine_ = 0;  // the first line holding a CR, 0 before one is met
  std::string problem_;        // the first line that is wrong, and why
};

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_MANIFEST_H_
