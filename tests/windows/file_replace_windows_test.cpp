// What the Windows file replacement promises beyond the portable tests.
#include "system/file_replace.h"

#include "support/temp_dir.h"
#include "system/program_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <windows.h>

namespace {

using gw::test::read_file;
using gw::test::write_file;

// Another program holding the file open without delete sharing keeps it
// from being replaced: the call fails, the old file stays whole, and no
// temporary file is left beside it.
TEST(FileReplace, FailedReplaceLeavesTheOldFile) {
    gw::test::TempDir dir;
    const auto native = dir / "配置.ini";
    const std::string before = "[s]\r\nk=old\r\n";
    write_file(native, before);
    HANDLE holder = ::CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::string reason;
    const bool replaced = gw::replace_file(gw::from_native_path(native), "[s]\r\nk=new\r\n", &reason);
    ::CloseHandle(holder);

    EXPECT_FALSE(replaced);
    // The system's words, without the line end FormatMessage puts after them.
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_EQ(read_file(native), before);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(FileReplace, ReplacesAnExistingFileWhole) {
    gw::test::TempDir dir;
    const auto native = dir / "配置.ini";
    write_file(native, std::string(10000, 'o'));
    ASSERT_TRUE(gw::replace_file(gw::from_native_path(native), "new"));
    EXPECT_EQ(read_file(native), "new");
}

} // namespace
