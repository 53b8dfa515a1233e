// Prints the fingerprint of a directory tree, as the program computes it, so that whole-tree
// runs can be timed against other tools.
// Usage: fingerprint_tree DIR [THREADS]   (THREADS as the program would choose when left out)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fingerprint/file_crc_pool.h"
#include "fingerprint/fingerprint.h"
#include "fs/list_files.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [THREADS]\n", argv[0]);
    return 2;
  }
  corvata::Platform& platform = corvata::SystemPlatform();
  std::uint32_t fingerprint;
  if (argc == 2) {
    fingerprint = corvata::ComputeFingerprint(platform, argv[1]);
  } else {
    std::vector<std::string> files;
    corvata::ListFiles(platform, argv[1], files, true);
    std::erase_if(files, [](const std::string& path) {
      return path.find(corvata::kFingerprintFileName) != std::string::npos;
    });
    fingerprint = corvata::XorOfFileCrcs(
        platform, files, static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
  }
  std::printf("%lu\n", static_cast<unsigned long>(fingerprint));
  return 0;
}
