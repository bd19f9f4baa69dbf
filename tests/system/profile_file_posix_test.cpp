// What the POSIX file replacement promises beyond the portable tests.
#include "system/profile_file.h"

#include "support/temp_dir.h"
#include "system/code_page.h"
#include "system/program_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using gw::read_profile_string;
using gw::test::read_file;
using gw::test::write_file;
using gw::write_profile_string;

class ProfileFilePosix : public ::testing::Test {
protected:
    gw::test::TempDir dir;
    std::filesystem::path native = dir / "配置.ini";
    std::string file = gw::from_native_path(native);
    std::string section = gw::utf8_to_cp936("公众号配置");
};

TEST_F(ProfileFilePosix, CreatedReadableByItsOwnerOnly) {
    ASSERT_TRUE(write_profile_string(file, "s", "AppSecret", "abc"));
    struct stat st{};
    ASSERT_EQ(::stat(native.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProfileFilePosix, FailedWriteLeavesTheOldFile) {
    const std::string before = "[s]\r\nk=old\r\n";
    write_file(native, before);

    // The file system refuses anything past 4 KiB, so the new file cannot
    // be written whole.
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string reason;
    const bool written = write_profile_string(file, "s", "k", std::string(8192, 'v'), &reason);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(written);
    EXPECT_EQ(reason, std::generic_category().message(EFBIG));
    EXPECT_EQ(read_file(native), before);
    // No half-written file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

// Each refusal in the system's own words (strerror), whoever runs the test.
TEST_F(ProfileFilePosix, ARefusedWriteSaysWhyInTheSystemsWords) {
    struct Case {
        const char* name;
        std::filesystem::path path;
        int error;
    };
    const Case cases[] = {
        {"missing folder", dir / "gone" / "配置.ini", ENOENT},
        {"folder in the way", dir / "folder.ini", EISDIR},
    };
    std::filesystem::create_directory(dir / "folder.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_FALSE(write_profile_string(gw::from_native_path(c.path), "s", "k", "v", &reason));
        EXPECT_EQ(reason, std::generic_category().message(c.error));
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.ini"));
    // Nor does a read of that folder throw: it reads as no file at all.
    EXPECT_EQ(read_profile_string(gw::from_native_path(dir / "folder.ini"), "s", "k"), "");
}

} // namespace

namespace {

// Puts the file's modification time `seconds` into the past, so that a
// reader may keep what it read.
void age(const std::filesystem::path& path, int seconds) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec -= seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void set_modified(const std::filesystem::path& path, const timespec& modified) {
    timespec times[2] = {modified, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec modified_of(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

// Reads are answered from what was read before while the file stays as it
// was; every way of changing it is seen by the next read.
TEST_F(ProfileFilePosix, EveryChangeIsSeenByTheNextRead) {
    auto settled_file = [&](const std::string& value) {
        write_file(native, "[" + section + "]\r\nToken=" + value + "\r\n");
        age(native, 60);
    };
    settled_file("aaaa");
    EXPECT_EQ(read_profile_string(file, section, "Token"), "aaaa");
    EXPECT_EQ(read_profile_string(file, section, "Token"), "aaaa");

    // Rewritten in place with the same size, and its time put back: only
    // the change time tells.
    const timespec before = modified_of(native);
    write_file(native, "[" + section + "]\r\nToken=bbbb\r\n");
    set_modified(native, before);
    EXPECT_EQ(read_profile_string(file, section, "Token"), "bbbb");

    // Replaced by a new file (as the program saves).
    age(native, 60);
    EXPECT_EQ(read_profile_string(file, section, "Token"), "bbbb");
    ASSERT_TRUE(write_profile_string(file, section, "Token", "cccc"));
    EXPECT_EQ(read_profile_string(file, section, "Token"), "cccc");

    // A file written just now, twice within its clock tick.
    write_file(native, "[" + section + "]\r\nToken=dddd\r\n");
    EXPECT_EQ(read_profile_string(file, section, "Token"), "dddd");
    write_file(native, "[" + section + "]\r\nToken=eeee\r\n");
    EXPECT_EQ(read_profile_string(file, section, "Token"), "eeee");

    // Gone, and back.
    settled_file("ffff");
    EXPECT_EQ(read_profile_string(file, section, "Token"), "ffff");
    std::filesystem::remove(native);
    EXPECT_EQ(read_profile_string(file, section, "Token"), "");
    settled_file("gggg");
    EXPECT_EQ(read_profile_string(file, section, "Token"), "gggg");
}

} // namespace
