#include <algorithm>
#include <cctype>

#include "ui/desktop.h"

namespace corvata {
namespace {

bool Named(Platform& platform, const char* name) {
  auto value = platform.Environment(name);
  return value && !value->empty();
}

}  // namespace

bool ShowsNothing(const std::string& platformName) {
  std::string name = platformName.substr(0, platformName.find(':'));
  name.erase(0, name.find_first_not_of(" \t"));
  name.erase(name.find_last_not_of(" \t") + 1);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name == "offscreen" || name == "minimal";
}

std::optional<std::string> DesktopPlatforms(Platform& platform) {
  auto chosen = platform.Environment("QT_QPA_PLATFORM");
  if (!Named(platform, "DISPLAY") && !Named(platform, "WAYLAND_DISPLAY") && !chosen) {
    return std::nullopt;
  }
  std::string platforms;
  if (chosen && !chosen->empty()) {
    platforms = *chosen;
  } else {
    if (Named(platform, "WAYLAND_DISPLAY")) platforms = "wayland;";
    platforms += "xcb";
  }
  // Qt tries the list in turn; when the first one is known to show nothing, Qt is not started
  // at all (and says nothing on standard error).
  if (ShowsNothing(platforms.substr(0, platforms.find(';')))) return std::nullopt;
  if (platforms.find("offscreen") == std::string::npos) platforms += ";offscreen";
  return platforms;
}

}  // namespace corvata
