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
#include <vector>

#include "fingerprint/file_hash.h"

namespace corvata {

// The manifest's name in the tree's top directory, and its signature's beside it.
inline constexpr char kManifestFileName[] = "fgprint.txt.manifest";
inline constexpr char kManifestSignatureFileName[] = "fgprint.txt.manifest.minisig";
// The version of the format this program writes and reads.
inline constexpr int kManifestFormatVersion = 1;

struct ManifestEntry {
  std::string path;  // below the tree, levels split by '/', unescaped
  FileHash hash{};
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits, at most 07777
  bool operator==(const ManifestEntry&) const = default;
};

struct Manifest {
  std::optional<int> version;  // the tree's vs.txt number; not written when negative
  std::uint32_t fingerprint = 0;
  std::vector<ManifestEntry> entries;  // sorted by path, byte by byte, no path twice
  bool operator==(const Manifest&) const = default;
};

// True for the three files at a tree's top that a manifest never lists: the fingerprint file,
// the manifest and its signature. Deeper files of those names are listed like any other.
bool LeftOutOfManifest(std::string_view pathBelowRoot);

// The manifest's text; its entries are written sorted by path whatever their order here.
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

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_MANIFEST_H_
