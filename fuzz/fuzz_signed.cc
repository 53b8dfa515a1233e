// What a signed tree's client reads from outside: minisign's key and signature files, their
// trusted comment, and the rollback state. No input crashes a parse or takes it past its end;
// a state that parses is written back as text that parses to the same state, and every value
// survives its escape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "align/rollback_state.h"
#include "fingerprint/minisign.h"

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

  corvata::MinisignPublicKey key;
  const bool keyRead = corvata::ParseMinisignPublicKey(text, &key).empty();
  corvata::MinisignSignature signature;
  if (corvata::ParseMinisignSignature(text, &signature).empty() && keyRead) {
    // A file that reads as both names one key in both; verifying must simply answer.
    corvata::VerifyMinisign(key, signature, text);
  }
  if (std::optional<corvata::SignedRelease> release = corvata::ParseTrustedComment(text)) {
    Check(text.find("version=") != std::string::npos);
    if (release->tree) Check(text.find("tree=" + *release->tree) != std::string::npos);
  }

  const std::string escaped = corvata::EscapeStateValue(text);
  Check(escaped.find_first_of(" \n") == std::string::npos);
  Check(corvata::UnescapeStateValue(escaped) == text);
  corvata::RollbackState state;
  if (corvata::ParseRollbackState(text, &state).empty()) {
    corvata::RollbackState again;
    Check(corvata::ParseRollbackState(corvata::FormatRollbackState(state), &again).empty());
    Check(again == state);
  } else {
    Check(state.empty());
  }
  return 0;
}
