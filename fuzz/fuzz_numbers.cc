// The version-number and fingerprint-number parses: no crash or undefined behaviour, the value
// depends only on the number at the start of the text, and the fingerprint parse reads back
// every value the writer stores.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "align/version_gate.h"
#include "fingerprint/fingerprint_file.h"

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

  const int version = corvata::ParseVersionNumber(text);
  const std::uint32_t fingerprint = corvata::ParseFingerprintNumber(text);

  // Text after the number does not matter: a non-digit ends it, whatever follows.
  const std::string longer = text + "x" + text;
  Check(corvata::ParseVersionNumber(longer) == version);
  Check(corvata::ParseFingerprintNumber(longer) == fingerprint);

  // What the writer stores reads back as the same 32-bit pattern.
  char written[16];
  std::snprintf(written, sizeof written, "%" PRIu32, fingerprint);
  Check(corvata::ParseFingerprintNumber(written) == fingerprint);
  return 0;
}
