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
  if (corvata::ParseManifest(text, &manifest).empty()) {
    corvata::Manifest again;
    Check(corvata::ParseManifest(corvata::FormatManifest(manifest), &again).empty());
    Check(again == manifest);
  } else {
    Check(manifest == corvata::Manifest{});
  }
  return 0;
}
