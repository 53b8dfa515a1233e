// The manifest's parse and the escape of its paths (and of every field of the program's files):
// no crash or undefined behaviour, a text survives its escape byte for byte on one line, and every manifest that parses is written back as text that
// parses to the same manifest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/escaped_text.h"
#include "fingerprint/manifest.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input exactly as long as the fuzzer gave it: a read past its end is a heap overflow.
  char* copy = static_cast<char*>(std::malloc(size + 1));
  if (size > 0) std::memcpy(copy, data, size);
  const std::string text(copy, size);
  std::free(copy);

  for (corvata::KeptBytes kept :
       {corvata::KeptBytes::kPrintableUtf8, corvata::KeptBytes::kVisibleAscii}) {
    const std::string escaped = corvata::EscapeText(text, kept);
    Check(escaped.find('\n') == std::string::npos);
    Check(corvata::UnescapeText(escaped) == text);
  }

  corvata::Manifest manifest;
  const std::string reason = corvata::ParseManifest(text, &manifest);
  // Given in pieces that end anywhere, as a file is read, the text is told the same.
  corvata::ManifestParser pieces;
  const std::size_t piece = size > 0 ? 1 + data[0] % 17 : 1;
  for (std::size_t at = 0; at < text.size(); at += piece) pieces.Add(text.substr(at, piece));
  corvata::Manifest inPieces;
  Check(pieces.Finish(&inPieces) == reason);
  Check(inPieces == manifest);
  if (reason.empty()) {
    corvata::Manifest again;
    Check(corvata::ParseManifest(corvata::FormatManifest(manifest), &again).empty());
    Check(again == manifest);
  } else {
    Check(manifest == corvata::Manifest{});
  }
  return 0;
}
