// The Windows file layer on a real folder (under Wine in CI): raw bytes, file
// identity, the folders of Windows names, a report cut back, and a folder in
// the series.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cond/condition_file.h"
#include "driver/file_series.h"
#include "driver/report_destination.h"
#include "platform/windows/files.h"
#include "platform/windows/windows_api.h"

namespace zk {
namespace {

// A fresh folder under the temporary folder, made the current folder for the
// test; left and removed with everything in it at the end.
class WindowsFolder : public testing::Test {
 protected:
  // The current folder is saved before it changes, because TearDown needs it to get back out.
  // Tests can then use plain relative names such as "raw.dmp".
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    char before[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, before), 0u);
    before_ = before;
    // GetTempPathA ends its result with a backslash, so none is added here. The process id and
    // tick count keep runs apart, and CreateDirectoryA fails if the name is already taken.
    path_ = std::string(temp) + "zk_win_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(GetTickCount64());
    ASSERT_TRUE(CreateDirectoryA(path_.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA(path_.c_str()));
  }
  void TearDown() override {
    // Windows won't remove a folder that is a process's current folder, so this must come before
    // remove_tree.
    SetCurrentDirectoryA(before_.c_str());
    remove_tree(path_);
  }

  // A failed ASSERT here ends only this helper, not the calling test. CREATE_ALWAYS replaces an
  // existing file of that name.
  static void write_file(const std::string& name, const std::string& bytes) {
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(file);
  }
  // Makes one read of at most 4096 bytes, so a longer file comes back cut. A file that can't be
  // opened gives "(missing)", which tells it apart from an empty one. Sharing allows only other
  // readers, so a handle open for writing must be closed first.
  static std::string read_file(const std::string& name) {
    const HANDLE file =
        CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    std::string bytes(4096, '\0');
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
  }
  // The drive of the current folder, such as "Z:".
  static std::string current_drive() {
    char here[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, here);
    return std::string(here, 2);
  }

  WindowsFiles files;

 private:
  // Works depth first, since RemoveDirectoryA only removes an empty folder.
  static void remove_tree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    const HANDLE walk = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (walk != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        // Following "." would recurse without end and ".." would climb out of the folder. In a
        // do-while loop, continue still runs FindNextFileA.
        if (name == "." || name == "..") continue;
        const std::string path = folder + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          remove_tree(path);
        else
          DeleteFileA(path.c_str());
      } while (FindNextFileA(walk, &found));
      // The search holds the folder open, so it is closed before the folder is removed.
      FindClose(walk);
    }
    RemoveDirectoryA(folder.c_str());
  }

  std::string path_, before_;
};

TEST_F(WindowsFolder, ReadsRawBytesInOrderAndAtAnOffset) {
  // CR LF and Ctrl-Z would be changed or end the file in text mode.
  const std::string bytes = std::string("a\r\nb\x1A", 5) + std::string(1, '\0') + "\r\r\n\x1A" + "end";
  // The file is 13 bytes long: 5, then the zero byte, then 4, then 3.
  write_file("raw.dmp", bytes);
  const int handle = files.open_read("raw.dmp");
  ASSERT_GE(handle, 0);
  EXPECT_EQ(files.size_of(handle), bytes.size());
  EXPECT_TRUE(files.can_read_at(handle));
  std::vector<uint8_t> buffer(64, 0xEE);
  // Offset 2 for 6 bytes covers the line feed, b, Ctrl-Z, the zero byte and two carriage returns.
  ASSERT_EQ(files.read_at(handle, 2, buffer.data(), 6), 6);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), bytes.substr(2, 6));
  ASSERT_EQ(files.read_at(handle, bytes.size() - 2, buffer.data(), 10), 2) << "a short read at the end";
  // Reads at an offset leave the reads in order where they were.
  ASSERT_EQ(files.read_block(handle, buffer.data(), 3), 3);
  ASSERT_EQ(files.read_at(handle, 0, buffer.data() + 3, 1), 1);
  // The first block took 3 of the 13 bytes, so 10 are left. They overwrite the byte that read_at
  // put at buffer[3], and the buffer then holds the whole file in order.
  ASSERT_EQ(files.read_block(handle, buffer.data() + 3, 64), static_cast<int64_t>(bytes.size() - 3));
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + bytes.size()), bytes);
  EXPECT_EQ(files.read_block(handle, buffer.data(), 64), 0) << "then the end of the file";
  EXPECT_TRUE(files.close(handle));
  EXPECT_EQ(files.open_read("missing.dmp"), -1);
}

TEST_F(WindowsFolder, OneFileUnderTwoNamesIsOneFileTwoFilesAreTwo) {
  write_file("one.dmp", "1");
  write_file("two.dmp", "1");
  // A hard link is a second name for the same file, while two.dmp has equal content but is a
  // separate file. Identity must therefore not come from the name or the bytes.
  ASSERT_TRUE(CreateHardLinkA("link.dmp", "one.dmp", nullptr));
  const auto one = files.identity_of("one.dmp");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(files.identity_of("ONE.DMP"), one);
  EXPECT_EQ(files.identity_of(".\\one.dmp"), one);
  EXPECT_EQ(files.identity_of("link.dmp"), one);
  EXPECT_NE(files.identity_of("two.dmp"), one);
  EXPECT_FALSE(files.identity_of("none.dmp").has_value());
  // The handle is opened through the link, yet must match the identity looked up by the name
  // one.dmp.
  const int handle = files.open_read("link.dmp");
  EXPECT_EQ(files.identity_of(handle), one);
  files.close(handle);
}

TEST_F(WindowsFolder, TheFoldersOfWindowsNamesAreTheFoldersTheyName) {
  ASSERT_TRUE(CreateDirectoryA("x", nullptr));
  const std::string drive = current_drive();
  const auto here = files.identity_of(".");
  ASSERT_TRUE(here.has_value());
  struct Case {
    std::string name;
    std::string same_folder_as;
  };
  // With drive "Z:", "Z:\x" lies in the root of the drive, but "Z:x" lies in the current folder of
  // that drive. Both slashes separate folders, and a bare name belongs to ".".
  const Case cases[] = {
      {drive + "\\x", drive + "\\"}, {drive + "x", "."}, {"x/y", "x"}, {"x\\y", "x"}, {"y", "."},
  };
  for (const Case& c : cases) {
    const std::string folder = split_path(c.name, files.name_rules()).folder;
    const auto identity = files.identity_of(folder.c_str());
    ASSERT_TRUE(identity.has_value()) << c.name << " in " << folder;
    EXPECT_EQ(identity, files.identity_of(c.same_folder_as.c_str())) << c.name;
  }
  // Without this, an identity_of that gave every folder the same value would pass the loop above.
  EXPECT_NE(files.identity_of("x"), here);
}

TEST_F(WindowsFolder, RefusesTheConditionFileInAnyCaseAndSpelling) {
  ASSERT_TRUE(CreateDirectoryA("x", nullptr));
  // With no inputs in the set, a refusal can't be due to an input file.
  const FileSet no_inputs;
  const std::string drive = current_drive();
  // The condition file hasn't been written yet, so there is no identity to find and the name
  // itself must be recognised. Windows drops a trailing dot, so the last spelling names the same
  // file.
  for (const std::string& name :
       {std::string("ZK_COMP.INI"), std::string(".\\Zk_Comp.ini"), drive + "zk_comp.ini",
        std::string("x\\..\\zk_comp.INI"), std::string("zk_comp.ini.")}) {
    EXPECT_TRUE(report_would_destroy(name.c_str(), no_inputs, files)) << name;
  }
  // The same name in another folder, or another name in this folder, must stay allowed.
  EXPECT_FALSE(report_would_destroy("x\\zk_comp.ini", no_inputs, files));
  EXPECT_FALSE(report_would_destroy("zk_comp.txt", no_inputs, files));
  // An existing condition file is refused by its identity too.
  write_file(CONDITION_FILE_NAME, "F0 = F1\r\n");
  EXPECT_TRUE(report_would_destroy("Zk_Comp.Ini", no_inputs, files));
}

TEST_F(WindowsFolder, CutsAReportBackToWholeLines) {
  const int handle = files.open_write("out.txt");
  ASSERT_GE(handle, 0);
  const std::string text = "000001  01(001)\n000002  02(002)\n0000";
  EXPECT_EQ(files.write(handle, text.data(), text.size()), text.size());
  // Each full line is 15 characters and a line feed, so two lines end at 32. The cut drops the 4
  // characters of the unfinished third line.
  EXPECT_TRUE(files.truncate(handle, 32));
  EXPECT_TRUE(files.close(handle));
  EXPECT_EQ(read_file("out.txt"), "000001  01(001)\n000002  02(002)\n");
  // Opening it again empties it.
  EXPECT_TRUE(files.close(files.open_write("out.txt")));
  // An empty string rather than "(missing)" shows that the file still exists.
  EXPECT_EQ(read_file("out.txt"), "");
}

TEST_F(WindowsFolder, AFolderInTheSeriesOpensAndFailsOnRead) {
  ASSERT_TRUE(CreateDirectoryA("zk~~~~~b.dmp", nullptr));
  const int handle = files.open_read("zk~~~~~b.dmp");
  ASSERT_GE(handle, 0);
  uint8_t buffer[16];
  // A failed read gives -1, unlike the 0 that marks the end of a file, so a folder can't pass for
  // an empty dump.
  EXPECT_EQ(files.read_block(handle, buffer, sizeof buffer), -1);
  // Either no size or a size of 0 is accepted for a folder; only a nonzero size fails.
  EXPECT_FALSE(files.size_of(handle).has_value() && files.size_of(handle) != 0u);
  EXPECT_TRUE(files.close(handle));
}

}  // namespace
}  // namespace zk
