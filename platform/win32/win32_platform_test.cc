// What only the Windows platform does (the rest is in platform/platform_test.cc): devices in
// every directory, attributes for the read-only and hidden marks, the log's sharing and its
// refusal of a link, drives, the wide environment, and the program's own command line.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/command_line.h"
#include "platform/win32/utf8.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::TempDir;

Platform& platform = SystemPlatform();

std::wstring Wide(const std::string& text) {
  std::u8string u8(text.begin(), text.end());
  return std::filesystem::path(u8).wstring();
}

DWORD Attributes(const std::string& path) { return ::GetFileAttributesW(Wide(path).c_str()); }

void WriteNew(const std::string& path, const std::string& contents) {
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForWriting(path, &h), 0) << path;
  ASSERT_EQ(platform.Write(h, contents.data(), contents.size()), 0);
  ASSERT_EQ(platform.Close(h), 0);
}

TEST(Win32PlatformTest, ADeviceNameFailsInEveryDirectoryInsteadOfWaiting) {
  TempDir dir;
  ASSERT_EQ(platform.MakeDirectory(dir / "a"), 0);
  Handle h = kNoHandle;
  // A device name reads as a device in every directory; its reads could wait for ever.
  EXPECT_EQ(platform.OpenForReading(dir / "a/NUL", &h), platform.errors().invalidArgument);
  EXPECT_EQ(h, kNoHandle);
}

TEST(Win32PlatformTest, ReadOnlyIsTheAttributeAndMakeWritableLeavesOnlyArchive) {
  TempDir dir;
  const std::string f = dir / "f";
  WriteNew(f, "x");
  ASSERT_TRUE(::SetFileAttributesW(
      Wide(f).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  FileInfo info;
  ASSERT_EQ(platform.Stat(f, false, &info), 0);
  EXPECT_EQ(info.type, FileType::kRegular);
  EXPECT_TRUE(info.readOnly);
  EXPECT_EQ(info.mode & 0200, 0u);
  ASSERT_EQ(platform.MakeWritable(f), 0);
  ASSERT_EQ(platform.Stat(f, false, &info), 0);
  EXPECT_FALSE(info.readOnly);
  EXPECT_EQ(Attributes(f), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

TEST(Win32PlatformTest, NobodyElseMayEvenReadTheLogWhileItIsOpen) {
  TempDir dir;
  const std::string log = dir / "corvata.log";
  Handle first = kNoHandle;
  ASSERT_EQ(platform.OpenExclusiveLog(log, &first), 0);
  Handle second = kNoHandle;
  EXPECT_EQ(platform.OpenExclusiveLog(log, &second), ERROR_SHARING_VIOLATION);
  Handle reader = kNoHandle;
  EXPECT_NE(platform.OpenForReading(log, &reader), 0);
  platform.Close(first);
  ASSERT_EQ(platform.OpenForReading(log, &reader), 0);
  platform.Close(reader);
}

TEST(Win32PlatformTest, TheLogIsNeverOpenedThroughALink) {
  TempDir dir;
  const std::string log = dir / "corvata.log";
  WriteNew(dir / "precious", "keep me");
  if (!::CreateSymbolicLinkW(Wide(log).c_str(), Wide(dir / "precious").c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "no symbolic link can be made here: " << ::GetLastError();
  }
  const DWORD attributes = Attributes(log);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this system does not show the link as one: " << attributes;
  }
  Handle h = kNoHandle;
  EXPECT_NE(platform.OpenExclusiveLog(log, &h), 0);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(testing::ReadFile(dir / "precious"), "keep me");
  FileInfo info;
  ASSERT_EQ(platform.Stat(log, false, &info), 0);
  EXPECT_EQ(info.type, FileType::kSymlink);
}

TEST(Win32PlatformTest, AProtectedDirectoryGrantsSystemAndAdministratorsAlone) {
  TempDir dir;
  ASSERT_EQ(platform.MakeProtectedDirectory(dir / "p"), 0);
  EXPECT_EQ(platform.MakeProtectedDirectory(dir / "p"), platform.errors().alreadyExists);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL acl = nullptr;
  ASSERT_EQ(
      ::GetNamedSecurityInfoW(Wide(dir / "p").c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &acl, nullptr, &descriptor),
      static_cast<DWORD>(ERROR_SUCCESS));
  LPWSTR text = nullptr;
  ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
  const std::wstring sddl = text;
  ::LocalFree(text);
  ::LocalFree(descriptor);
  // Wine answers with a list of its own making where its file system keeps none.
  const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
  if (wine && sddl != L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)") {
    GTEST_SKIP() << "Wine keeps no access list here; it reports " << ::testing::PrintToString(sddl);
  }
  EXPECT_EQ(sddl, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
}

TEST(Win32PlatformTest, TemporaryFilesAreHiddenAndCarryTheProcessNumber) {
  TempDir dir;
  Handle a = kNoHandle;
  std::string pa;
  ASSERT_EQ(platform.CreateTemporaryFile(dir.path(), &a, &pa), 0);
  const std::string name = pa.substr(pa.rfind('\\') + 1);
  EXPECT_EQ(TemporaryFileOwner(name, platform.HostName()),
            static_cast<long>(::GetCurrentProcessId()));
  EXPECT_NE(Attributes(pa) & FILE_ATTRIBUTE_HIDDEN, 0u);
  platform.Close(a);
  // Given its mode, the file is about to become the copy under the target's name: the hidden
  // mark goes. (Wine reports every name that begins with a dot as hidden, so the mark is looked
  // at on a file of a plain name.)
  const std::string plain = dir / "plain";
  WriteNew(plain, "x");
  ASSERT_TRUE(::SetFileAttributesW(Wide(plain).c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_NE(Attributes(plain) & FILE_ATTRIBUTE_HIDDEN, 0u);
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForWriting(plain, &h), 0);
  ASSERT_EQ(platform.SetMode(h, 0444), 0);
  platform.Close(h);
  EXPECT_EQ(Attributes(plain) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // The sticky bit, meaningless here, stands for the hidden mark, both ways.
  ASSERT_TRUE(::SetFileAttributesW(Wide(plain).c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_EQ(platform.OpenForWriting(plain, &h), 0);
  ASSERT_EQ(platform.SetMode(h, 01666), 0);
  FileInfo info;
  ASSERT_EQ(platform.StatHandle(h, &info), 0);
  platform.Close(h);
  EXPECT_EQ(info.mode, 01666u);
  EXPECT_EQ(Attributes(plain) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  ::SetFileAttributesW(Wide(plain).c_str(), FILE_ATTRIBUTE_NORMAL);
  // Every file has a name here: the copy goes through the hidden temporary instead.
  EXPECT_EQ(platform.CreateNamelessFile(dir.path(), &h), platform.errors().notSupported);
}

TEST(Win32PlatformTest, EnumerationAlwaysSaysWhatAnEntryIs) {
  TempDir dir;
  WriteNew(dir / "f", "x");
  ASSERT_EQ(platform.MakeDirectory(dir / "d"), 0);
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenDirectory(dir.path(), &h), 0);
  std::map<std::string, FileType> seen;
  for (;;) {
    DirEntry entry;
    bool atEnd = false;
    ASSERT_EQ(platform.ReadDirectory(h, &entry, &atEnd), 0);
    if (atEnd) break;
    seen[entry.name] = entry.type;
  }
  platform.CloseDirectory(h);
  std::map<std::string, FileType> expected = {{"f", FileType::kRegular},
                                              {"d", FileType::kDirectory}};
  EXPECT_EQ(seen, expected);
}

TEST(Win32PlatformTest, AReparsePointBelowTheRootEndsTheWalk) {
  TempDir dir;
  ASSERT_EQ(platform.MakeDirectory(dir / "t"), 0);
  ASSERT_EQ(platform.MakeDirectory(dir / "outside"), 0);
  // A directory link; a system that cannot make one (Wine before its reparse points, or a user
  // without the right) has nothing to walk through here.
  if (!::CreateSymbolicLinkW(
          Wide(dir / "t/out").c_str(), Wide(dir / "outside").c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "no directory link could be made: error " << ::GetLastError();
  }
  const DWORD attributes = Attributes(dir / "t/out");
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "the link made is no reparse point here";
  }
  std::string link;
  ASSERT_EQ(platform.ReachDirectoryBeneath(dir / "t", "out\\new", true, &link, nullptr), 0);
  EXPECT_EQ(link, dir / "t/out");
  EXPECT_EQ(Attributes(dir / "outside/new"), INVALID_FILE_ATTRIBUTES);
  // The root is the caller's: a link there is followed.
  ASSERT_EQ(platform.ReachDirectoryBeneath(dir / "t/out", "made", true, &link, nullptr), 0);
  EXPECT_EQ(link, "");
  EXPECT_NE(Attributes(dir / "outside/made"), INVALID_FILE_ATTRIBUTES);
}

TEST(Win32PlatformTest, AHeldDirectoryCannotBeRenamedAwayWhileItIsHeld) {
  TempDir dir;
  ASSERT_EQ(platform.MakeDirectory(dir / "t"), 0);
  ASSERT_EQ(platform.MakeDirectory(dir / "t/a"), 0);
  std::string link;
  HeldDirectory held;
  ASSERT_EQ(platform.ReachDirectoryBeneath(dir / "t", "a", false, &link, &held), 0);
  ASSERT_NE(held.handle, kNoHandle);
  EXPECT_EQ(held.path, dir / "t/a");
  // Nothing can take its place; what is made in it is made there.
  EXPECT_FALSE(::MoveFileExW(Wide(dir / "t/a").c_str(), Wide(dir / "t/moved").c_str(), 0));
  WriteNew(held.path + "\\f", "f");
  Handle file = kNoHandle;
  std::string temporary;
  ASSERT_EQ(platform.CreateTemporaryFile(held.path, &file, &temporary), 0);
  ASSERT_EQ(platform.Close(file), 0);
  EXPECT_EQ(platform.Rename(temporary, held.path + "\\g"), 0);
  EXPECT_EQ(platform.Close(held.handle), 0);
  EXPECT_TRUE(::MoveFileExW(Wide(dir / "t/a").c_str(), Wide(dir / "t/moved").c_str(), 0));
  EXPECT_NE(Attributes(dir / "t/moved/f"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(Attributes(dir / "t/moved/g"), INVALID_FILE_ATTRIBUTES);
}

// Who may change a file is its access list's word: a grant of writing to anyone but SYSTEM,
// Administrators and the running user (who owns the file here) counts, one of reading does not.
TEST(Win32PlatformTest, WritableByOthersReadsTheAccessList) {
  TempDir dir;
  const std::string file = dir / "key.pub";
  testing::WriteFile(file, "key");
  static const struct {
    const wchar_t* dacl;  // in the system's descriptor language, protected from inheritance
    bool others;
  } cases[] = {
      {L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", false},
      {L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;WD)", false},
      {L"D:P(A;;FA;;;SY)(A;;FW;;;WD)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.dacl));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.dacl, SDDL_REVISION_1,
                                                                       &descriptor, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    std::wstring path = std::filesystem::path(file).wstring();
    const DWORD set =
        ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr);
    ::LocalFree(descriptor);
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
    bool others = !c.others;
    ASSERT_EQ(platform.WritableByOthers(file, &others), 0);
    EXPECT_EQ(others, c.others);
  }
  bool others = false;
  EXPECT_EQ(platform.WritableByOthers(dir / "missing", &others), platform.errors().notFound);
}

// Under Wine the drive Z: is the root of the Unix file system: every folder of C: has a second
// spelling through it. Empty elsewhere.
std::string ThroughDriveZ(const std::string& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return std::string();
  char* name = unixName(Wide(path).c_str());
  if (name == nullptr) return std::string();
  std::string spelling = "Z:" + std::string(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  for (char& c : spelling) {
    if (c == '/') c = '\\';
  }
  return spelling;
}

TEST(Win32PlatformTest, AFolderHasOneStableNameThroughItsVolumeWhateverLetterReachesIt) {
  TempDir dir;
  ASSERT_EQ(platform.MakeDirectory(dir / "t"), 0);
  ASSERT_EQ(platform.MakeDirectory(dir / "t/sub"), 0);
  ASSERT_EQ(platform.MakeDirectory(dir / "other"), 0);
  std::string name;
  ASSERT_EQ(platform.StablePathName(dir / "t", &name), 0);
  EXPECT_EQ(name.rfind("\\\\?\\Volume{", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 2), "\\t") << name;
  // (Wine opens no path through a volume's GUID, so the name itself is not among them.)
  std::vector<std::string> spellings = {dir / "t/", dir / "t/sub/..", "\\\\?\\" + (dir / "t")};
  if (std::string z = ThroughDriveZ(dir / "t"); !z.empty()) spellings.push_back(z);
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    std::string again;
    ASSERT_EQ(platform.StablePathName(spelling, &again), 0);
    EXPECT_EQ(again, name);
  }
  std::string other;
  ASSERT_EQ(platform.StablePathName(dir / "other", &other), 0);
  EXPECT_NE(other, name);
  EXPECT_EQ(platform.StablePathName(dir / "missing", &other), platform.errors().notFound);
}

TEST(Win32PlatformTest, TheCurrentDirectoryHasADriveAndTheEnvironmentIsUtf8) {
  std::string cwd;
  ASSERT_EQ(platform.CurrentDirectory(&cwd), 0);
  ASSERT_GE(cwd.size(), 3u);
  EXPECT_EQ(cwd[1], ':');
  ASSERT_TRUE(::SetEnvironmentVariableW(L"CORVATA_TEST_VALUE", L"\u00e8"));
  EXPECT_EQ(platform.Environment("CORVATA_TEST_VALUE"), std::optional<std::string>("\xC3\xA8"));
}

TEST(CommandLineTailTest, SkipsTheProgramNameAsTheRuntimeDoes) {
  static const struct {
    const char* line;
    const char* tail;
  } cases[] = {
      {"corvata.exe -source C:\\a -target D:\\b", "-source C:\\a -target D:\\b"},
      {"\"C:\\Program Files\\corvata.exe\" -source \"C:\\my src\"", "-source \"C:\\my src\""},
      {"\"C:\\Program Files\\corvata.exe\"-h", ""},     // a closing quote ends no name
      {"C:\\Program\" \"Files\\corvata.exe -h", "-h"},  // quotes inside the name
      {"corvata.exe \t  \t-log  ", "-log  "},           // blanks after the tail stay
      {"corvata.exe", ""},
      {"\"unterminated name -h", ""},
      {"", ""},
      {"  corvata.exe -h", "corvata.exe -h"},  // a leading blank is an empty program name
      {"corvata.exe \xC3\xA8 -source x", "\xC3\xA8 -source x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CommandLineTail(c.line), c.tail);
  }
}

TEST(CommandLineTailTest, ThisProcessHasAName) {
  // The test runner started this process with no arguments, or with gtest's own.
  const std::string tail = ProcessCommandLineTail();
  EXPECT_EQ(tail.find("corvata_platform_tests"), std::string::npos) << tail;
}

}  // namespace
}  // namespace corvata
