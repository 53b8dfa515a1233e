#include "platform/same_file.h"

namespace corvata {

bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.type != FileType::kNone && (a.device != 0 || a.inode != 0) && a.device == b.device &&
         a.inode == b.inode;
}

bool IsSameFile(Platform& platform, const std::string& a, const std::string& b) {
  FileInfo infoA;
  FileInfo infoB;
  return platform.Stat(a, false, &infoA) == 0 && platform.Stat(b, false, &infoB) == 0 &&
         SameFile(infoA, infoB);
}

}  // namespace corvata
