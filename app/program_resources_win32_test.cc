// The resources of corvata.exe itself, read back from the built program as Windows reads them:
// its version information (the CMake project's version, in numbers and in text) and its
// application manifest.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace corvata {
namespace {

std::wstring ProgramPath() {
  const char* binary = std::getenv("CORVATA_BINARY");
  if (binary == nullptr) return std::wstring();
  const std::string text(binary);
  return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}

std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; *text != L'\0'; ++text) narrow.push_back(static_cast<char>(*text));
  return narrow;
}

TEST(ProgramResourcesTest, TheVersionInformationIsTheProjectsVersion) {
  const std::wstring program = ProgramPath();
  ASSERT_FALSE(program.empty()) << "CORVATA_BINARY is not set";
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
  ASSERT_NE(size, 0u) << "no version information: " << ::GetLastError();
  std::vector<char> data(size);
  ASSERT_TRUE(::GetFileVersionInfoW(program.c_str(), 0, size, data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  for (const auto& [high, low] : {std::pair{fixed->dwFileVersionMS, fixed->dwFileVersionLS},
                                  std::pair{fixed->dwProductVersionMS, fixed->dwProductVersionLS}}) {
    const std::string numbers = std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) +
                                "." + std::to_string(HIWORD(low)) + "." +
                                std::to_string(LOWORD(low));
    EXPECT_EQ(numbers, std::string(CORVATA_PROJECT_VERSION) + ".0");
  }
  const struct {
    const wchar_t* key;
    std::string value;
  } strings[] = {
      {L"FileVersion", CORVATA_PROJECT_VERSION},
      {L"ProductVersion", CORVATA_PROJECT_VERSION},
      {L"ProductName", "corvata"},
      {L"OriginalFilename", "corvata.exe"},
      {L"CompanyName", "The corvata developers"},
  };
  for (const auto& s : strings) {
    SCOPED_TRACE(Narrow(s.key));
    wchar_t* value = nullptr;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.key;
    ASSERT_TRUE(::VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value),
                                 &length));
    EXPECT_EQ(Narrow(value), s.value);
  }
}

TEST(ProgramResourcesTest, TheManifestRunsAsInvokerOnTheNamedSystemsWithLongPaths) {
  const std::wstring program = ProgramPath();
  ASSERT_FALSE(program.empty()) << "CORVATA_BINARY is not set";
  HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << ::GetLastError();
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no application manifest";
  const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
  const std::string manifest(bytes, ::SizeofResource(module, found));
  ::FreeLibrary(module);
  for (const std::string& part :
       {std::string("level=\"asInvoker\""),
        std::string("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                    "WindowsSettings\">true</longPathAware>"),
        // Windows 10 and 11, and Windows 7
        std::string("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
        std::string("<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"),
        "version=\"" + std::string(CORVATA_PROJECT_VERSION) + ".0\""}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part << " not in:\n" << manifest;
  }
}

}  // namespace
}  // namespace corvata
