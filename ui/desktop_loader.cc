#include "fs/path_text.h"
#include "ui/desktop.h"

namespace corvata {

std::unique_ptr<FrontEnd> StartDesktopFrontEnd(Platform& platform, char* programName) {
  std::optional<std::string> platforms = DesktopPlatforms(platform);
  if (!platforms) return nullptr;
  const std::string here = platform.ProgramDirectory();
  if (here.empty()) return nullptr;
  // Beside the program in a build tree, in its lib/corvata/plugins directory once installed.
  void* entry = nullptr;
  for (const std::string& path :
       {JoinPath(here, kDesktopModuleName),
        JoinPath(here, std::string("../lib/corvata/plugins/") + kDesktopModuleName)}) {
    if (platform.LoadModuleFunction(path, kDesktopEntryName, &entry) == 0) break;
    entry = nullptr;
  }
  // Without its module the program is a console program, as on a machine without a display.
  if (entry == nullptr) return nullptr;
  // Someone who sets Qt's logging rules asks for its messages: they are shown then.
  auto rules = platform.Environment("QT_LOGGING_RULES");
  const bool keepToolkitNotes = rules && !rules->empty();
  auto start = reinterpret_cast<StartDesktopFunction>(entry);
  return std::unique_ptr<FrontEnd>(
      start(&platform, programName, platforms->c_str(), keepToolkitNotes));
}

}  // namespace corvata
