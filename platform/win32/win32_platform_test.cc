// The Windows platform, on the real disk: attributes, the exclusive log, the replacing rename,
// enumeration, UTF-8 names and paths beyond MAX_PATH.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/command_line.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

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

std::string ReadAll(const std::string& path) {
  Handle h = kNoHandle;
  if (platform.OpenForReading(path, &h) != 0) return "(unreadable)";
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while (platform.Read(h, buffer, sizeof buffer, &got) == 0 && got > 0) text.append(buffer, got);
  platform.Close(h);
  return text;
}

TEST(Win32PlatformTest, MissingEntriesAndTheirDirectoriesAreOneErrorExistingOnesAnother) {
  TempDir dir;
  const Errors& errors = platform.errors();
  FileInfo info;
  // GetLastError tells a missing file (2) from a missing directory on its way (3); the program
  // asks one question.
  EXPECT_EQ(platform.Stat(dir / "missing", false, &info), errors.notFound);
  EXPECT_EQ(platform.Stat(dir / "missing/f", false, &info), errors.notFound);
  Handle h = kNoHandle;
  EXPECT_EQ(platform.OpenForReading(dir / "missing", &h), errors.notFound);
  EXPECT_EQ(platform.OpenForWriting(dir / "missing/f", &h), errors.notFound);
  EXPECT_EQ(platform.MakeDirectory(dir / "a/b"), errors.notFound);
  ASSERT_EQ(platform.MakeDirectory(dir / "a"), 0);
  EXPECT_EQ(platform.MakeDirectory(dir / "a"), errors.alreadyExists);
  EXPECT_TRUE(platform.Exists(dir / "a"));
  EXPECT_FALSE(platform.Exists(dir / "missing"));
  EXPECT_FALSE(platform.Exists(""));
  EXPECT_EQ(platform.OpenForReading(dir / "a", &h), errors.isDirectory);
  EXPECT_EQ(h, kNoHandle);
  // A device name reads as a device in every directory; its reads could wait for ever.
  EXPECT_EQ(platform.OpenForReading(dir / "a/NUL", &h), errors.invalidArgument);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(platform.RemoveFile(dir / "missing"), errors.notFound);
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

  // SetMode carries the owner's write bit as the read-only attribute, on an open file.
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForWriting(dir / "g", &h), 0);
  ASSERT_EQ(platform.SetMode(h, 0444), 0);
  ASSERT_EQ(platform.StatHandle(h, &info), 0);
  EXPECT_TRUE(info.readOnly);
  ASSERT_EQ(platform.SetMode(h, 0644), 0);
  ASSERT_EQ(platform.StatHandle(h, &info), 0);
  EXPECT_FALSE(info.readOnly);
  platform.Close(h);
}

TEST(Win32PlatformTest, ModificationTimeAndIdentityTravelThroughHandles) {
  TempDir dir;
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForWriting(dir / "f", &h), 0);
  // A time on the 100-nanosecond grid that file times keep.
  const std::int64_t when = 1234567890123456700LL;
  ASSERT_EQ(platform.SetModifiedTime(h, when), 0);
  platform.Close(h);
  FileInfo byPath, again;
  ASSERT_EQ(platform.Stat(dir / "f", true, &byPath), 0);
  EXPECT_EQ(byPath.modifiedNs, when);
  ASSERT_EQ(platform.OpenForReading(dir / "f", &h), 0);
  ASSERT_EQ(platform.StatHandle(h, &again), 0);
  platform.Close(h);
  EXPECT_EQ(again.device, byPath.device);
  EXPECT_EQ(again.inode, byPath.inode);
  WriteNew(dir / "other", "y");
  ASSERT_EQ(platform.Stat(dir / "other", true, &again), 0);
  EXPECT_NE(again.inode, byPath.inode);
}

TEST(Win32PlatformTest, TheLogIsRefusedToASecondOpenerAndKeepsTheFirstOnesLines) {
  TempDir dir;
  const std::string log = dir / "corvata.log";
  WriteNew(log, "an older run\r\n");
  Handle first = kNoHandle;
  ASSERT_EQ(platform.OpenExclusiveLog(log, &first), 0);
  ASSERT_EQ(platform.Write(first, "kept\r\n", 6), 0);
  Handle second = kNoHandle;
  EXPECT_EQ(platform.OpenExclusiveLog(log, &second), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(second, kNoHandle);
  // Nobody else may even read it while it is open.
  Handle reader = kNoHandle;
  EXPECT_NE(platform.OpenForReading(log, &reader), 0);
  platform.Close(first);
  EXPECT_EQ(ReadAll(log), "kept\r\n");
}

TEST(Win32PlatformTest, RenameReplacesAnExistingFileAndRefusesADirectory) {
  TempDir dir;
  WriteNew(dir / "new", "new");
  WriteNew(dir / "old", "old");
  ASSERT_EQ(platform.Rename(dir / "new", dir / "old"), 0);
  EXPECT_EQ(ReadAll(dir / "old"), "new");
  EXPECT_FALSE(platform.Exists(dir / "new"));
  ASSERT_EQ(platform.MakeDirectory(dir / "d"), 0);
  WriteNew(dir / "f", "f");
  EXPECT_NE(platform.Rename(dir / "f", dir / "d"), 0);
  EXPECT_EQ(ReadAll(dir / "f"), "f");
  EXPECT_TRUE(platform.Exists(dir / "d"));
}

TEST(Win32PlatformTest, TemporaryFilesAreHiddenUniqueAndNamedForTheirProcess) {
  TempDir dir;
  Handle a = kNoHandle, b = kNoHandle;
  std::string pa, pb;
  ASSERT_EQ(platform.CreateTemporaryFile(dir.path(), &a, &pa), 0);
  ASSERT_EQ(platform.CreateTemporaryFile(dir.path(), &b, &pb), 0);
  EXPECT_NE(pa, pb);
  const std::string name = pa.substr(pa.rfind('\\') + 1);
  EXPECT_EQ(TemporaryFileOwner(name), static_cast<long>(::GetCurrentProcessId()));
  EXPECT_TRUE(platform.ProcessExists(TemporaryFileOwner(name)));
  EXPECT_NE(Attributes(pa) & FILE_ATTRIBUTE_HIDDEN, 0u);
  platform.Close(a);
  platform.Close(b);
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

TEST(Win32PlatformTest, EnumerationSkipsDotsReportsTypesAndKeepsUtf8Names) {
  TempDir dir;
  const std::string unicode = "\xC3\xA8 \xE2\x82\xAC \xE6\xBC\xA2.txt";  // è € 漢
  WriteNew(dir / "f", "x");
  WriteNew(dir / unicode, "u");
  ASSERT_EQ(platform.MakeDirectory(dir / "d"), 0);
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenDirectory(dir.path(), &h), 0);
  std::map<std::string, FileType> seen;
  for (;;) {
    DirEntry entry;
    bool atEnd = false;
    ASSERT_EQ(platform.ReadDirectory(h, &entry, &atEnd), 0);
    if (atEnd) break;
    FileInfo info;
    ASSERT_EQ(platform.StatAt(h, entry.name, false, &info), 0) << entry.name;
    EXPECT_EQ(entry.type, info.type) << entry.name;
    seen[entry.name] = info.type;
  }
  platform.CloseDirectory(h);
  std::map<std::string, FileType> expected = {
      {"f", FileType::kRegular}, {unicode, FileType::kRegular}, {"d", FileType::kDirectory}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(ReadAll(dir / unicode), "u");
  EXPECT_EQ(ReadFile(dir / unicode), "u");  // the name on the disk is the one written
}

TEST(Win32PlatformTest, PathsBeyondMaxPathWorkForEveryCall) {
  TempDir dir;
  const std::string level(100, 'd');
  std::vector<std::string> levels;
  std::string path = dir.path();
  // Beyond MAX_PATH (260) several times over, within what Wine can hand to Linux (4096 bytes).
  while (path.size() < 1500) {
    path += "\\" + level;
    ASSERT_EQ(platform.MakeDirectory(path), 0) << path.size();
    levels.push_back(path);
  }
  const std::string file = path + "\\f.txt";
  WriteNew(file, "deep");
  FileInfo info;
  ASSERT_EQ(platform.Stat(file, false, &info), 0);
  EXPECT_EQ(info.size, 4u);
  EXPECT_EQ(ReadAll(file), "deep");
  Handle h = kNoHandle;
  std::string temp;
  ASSERT_EQ(platform.CreateTemporaryFile(path, &h, &temp), 0);
  platform.Close(h);
  ASSERT_EQ(platform.Rename(temp, file), 0);
  ASSERT_EQ(platform.Stat(file, false, &info), 0);
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(platform.MakeWritable(file), 0);
  ASSERT_EQ(platform.OpenDirectory(path, &h), 0);
  DirEntry entry;
  bool atEnd = true;
  ASSERT_EQ(platform.ReadDirectory(h, &entry, &atEnd), 0);
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(entry.name, "f.txt");
  platform.CloseDirectory(h);
  // A relative long path is made absolute before it gets its prefix.
  std::string cwd;
  ASSERT_EQ(platform.CurrentDirectory(&cwd), 0);
  ASSERT_TRUE(::SetCurrentDirectoryW(Wide(dir.path()).c_str()));
  EXPECT_EQ(ReadAll(path.substr(dir.path().size() + 1) + "\\f.txt"), "");
  ASSERT_TRUE(::SetCurrentDirectoryW(Wide(cwd).c_str()));
  EXPECT_EQ(platform.RemoveFile(file), 0);
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    EXPECT_EQ(platform.RemoveEmptyDirectory(*it), 0);
  }
}

TEST(Win32PlatformTest, TheCurrentDirectoryHasADriveAndTheEnvironmentIsUtf8) {
  std::string cwd;
  ASSERT_EQ(platform.CurrentDirectory(&cwd), 0);
  ASSERT_GE(cwd.size(), 3u);
  EXPECT_EQ(cwd[1], ':');
  ASSERT_TRUE(::SetEnvironmentVariableW(L"CORVATA_TEST_VALUE", L"\u00e8"));
  EXPECT_EQ(platform.Environment("CORVATA_TEST_VALUE"), std::optional<std::string>("\xC3\xA8"));
  EXPECT_EQ(platform.Environment("CORVATA_TEST_UNSET"), std::nullopt);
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
