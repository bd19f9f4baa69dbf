/*
 * Tests reading and writing key=value settings in sectioned files through read_profile_string and
 * write_profile_string. Each test gets a fresh temporary directory. The file name and section are
 * Chinese, so the path goes through from_native_path and the names through cp936 as local text.
 * Reads are checked against lookup rules: any-case matching, trimming, the first duplicate
 * winning, comment lines and a cap on value length. Writes are checked for keeping every other
 * line byte for byte, appending keys and sections, matching keys in any case, and stopping line
 * breaks in a value from starting new lines.
 */
#include "system/profile_file.h"

#include "support/local_text.h"
#include "support/temp_dir.h"
#include "system/code_page.h"
#include "system/program_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using gw::read_profile_string;
using gw::test::read_file;
using gw::test::write_file;
using gw::write_profile_string;

using gw::test::cp936;

// Each test gets its own TempDir; native and file name the same file, one for direct file access
// and one in the form the profile functions take.
class ProfileFile : public ::testing::Test {
protected:
    gw::test::TempDir dir;
    std::filesystem::path native = dir / "配置.ini";
    std::string file = gw::from_native_path(native);  // local text, as the program names it
    std::string section = cp936("公众号配置");
};

TEST_F(ProfileFile, Reads) {
    const std::string long_value(20000, 'x');
    struct Case {
        const char* name;
        std::string content;  // local text; empty: no file
        std::string section, key, expected;
    };
    // The limit cases show that a value of 20000 bytes comes back as its first 10239, while one of
    // exactly 10239 comes back whole.
    const Case cases[] = {
        {"no file", "", "s", "k", ""},
        {"Chinese names", cp936("[公众号配置]\r\nToken=abc\r\n回复内容=你好\r\n"), section, cp936("回复内容"), cp936("你好")},
        {"missing section", "[other]\r\nk=1\r\n", "s", "k", ""},
        {"missing key", "[s]\r\nj=1\r\n", "s", "k", ""},
        {"key of another section", "[a]\r\nk=1\r\n[b]\r\nj=2\r\n", "b", "k", ""},
        {"section and key in any case", "[Sect]\r\nAppId=v\r\n", "SECT", "appid", "v"},
        {"value trimmed", "[s]\r\n  k \t=  v w \t\r\n", "s", "k", "v w"},
        {"empty value", "[s]\r\nk=\r\n", "s", "k", ""},
        {"line ends of one byte", "[s]\nk=v\n", "s", "k", "v"},
        {"last line without line end", "[s]\r\nk=v", "s", "k", "v"},
        {"first of two keys", "[s]\r\nk=1\r\nk=2\r\n", "s", "k", "1"},
        {"header with blanks", "[ s ]\r\nk=v\r\n", "s", "k", "v"},
        {"comment line is not the key", "[s]\r\n;k=no\r\nk=yes\r\n", "s", "k", "yes"},
        {"value with =", "[s]\r\nk=a=b\r\n", "s", "k", "a=b"},
        {"value cut to the limit", "[s]\r\nk=" + long_value + "\r\n", "s", "k", long_value.substr(0, 10239)},
        {"value just at the limit", "[s]\r\nk=" + long_value.substr(0, 10239) + "\r\n", "s", "k",
         long_value.substr(0, 10239)},
    };
    for (const auto& c : cases) {
        // Removing the file first keeps a case with empty content from seeing the file left by the
        // case before it.
        std::filesystem::remove(native);
        if (!c.content.empty()) write_file(native, c.content);
        EXPECT_EQ(read_profile_string(file, c.section, c.key), c.expected) << c.name;
    }
}

TEST_F(ProfileFile, WriteCreatesFileAndSection) {
    ASSERT_TRUE(write_profile_string(file, section, "Token", "abc"));
    ASSERT_TRUE(write_profile_string(file, section, cp936("回复内容"), cp936("欢迎关注")));
    EXPECT_EQ(read_profile_string(file, section, "Token"), "abc");
    EXPECT_EQ(read_profile_string(file, section, cp936("回复内容")), cp936("欢迎关注"));
}

// The input mixes CRLF with a final LF-only line and has a blank line before [b], so each case
// shows exactly which bytes a write touches.
TEST_F(ProfileFile, WriteKeepsEveryOtherLine) {
    const std::string before =
        "; settings\r\n"
        "[a]\r\n"
        "x=1\r\n"
        "k = old \r\n"
        "y=2\r\n"
        "\r\n"
        "[b]\r\n"
        "k=keep\r\n"
        "; end\n";
    struct Case {
        const char* name;
        std::string section, key, value, after;
    };
    // A replaced line is rewritten as plain "k=new", dropping the old blanks. A new key goes right
    // after the section's last key, before the blank line. In the last section it follows ";
    // end\n" with a CRLF of its own.
    const Case cases[] = {
        {"replace in place", "a", "k", "new",
         "; settings\r\n[a]\r\nx=1\r\nk=new\r\ny=2\r\n\r\n[b]\r\nk=keep\r\n; end\n"},
        {"append at the end of its section", "a", "z", "3",
         "; settings\r\n[a]\r\nx=1\r\nk = old \r\ny=2\r\nz=3\r\n\r\n[b]\r\nk=keep\r\n; end\n"},
        {"append to the last section", "b", "n", "4",
         "; settings\r\n[a]\r\nx=1\r\nk = old \r\ny=2\r\n\r\n[b]\r\nk=keep\r\n; end\nn=4\r\n"},
    };
    for (const auto& c : cases) {
        write_file(native, before);
        ASSERT_TRUE(write_profile_string(file, c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(read_file(native), c.after) << c.name;
        EXPECT_EQ(read_profile_string(file, c.section, c.key), c.value) << c.name;
    }
}

// The file ends without a line end, so the write must add CRLF after "x=1" before the new header;
// otherwise the header would join that line.
TEST_F(ProfileFile, WriteAddsAMissingSectionAtTheEnd) {
    const std::string before = "[a]\r\nx=1";  // no line end at the end
    write_file(native, before);
    ASSERT_TRUE(write_profile_string(file, section, "Token", "t"));
    const std::string after = read_file(native);
    EXPECT_EQ(after.substr(0, before.size() + 2), before + "\r\n");
    EXPECT_EQ(read_profile_string(file, "a", "x"), "1");
    EXPECT_EQ(read_profile_string(file, section, "Token"), "t");
}

// The key is rewritten in place rather than added beside it, so "old" must be gone from the file
// entirely.
TEST_F(ProfileFile, WriteMatchesTheKeyInAnyCase) {
    write_file(native, "[Sect]\r\nAppID=old\r\n");
    ASSERT_TRUE(write_profile_string(file, "sect", "appid", "new"));
    EXPECT_EQ(read_profile_string(file, "SECT", "APPID"), "new");
    EXPECT_EQ(read_file(native).find("old"), std::string::npos);
}

// Each value is cut at its first CR or LF and reads back as "hi". Token and appsecret keep their
// values, and "evil" never reaches the file. Writing "later" afterwards checks that no stray [x]
// header was left to split the section.
TEST_F(ProfileFile, LineBreakInAValueCannotShadowOtherSettings) {
    write_file(native, "[" + section + "]\r\nToken=good\r\nappsecret=s\r\n");
    for (const std::string& value : {std::string("hi\r\n[x]\r\nappsecret=evil"), std::string("hi\nToken=evil"),
                                     std::string("hi\rmore")}) {
        ASSERT_TRUE(write_profile_string(file, section, "reply", value));
        EXPECT_EQ(read_profile_string(file, section, "reply"), "hi");
        EXPECT_EQ(read_profile_string(file, section, "Token"), "good");
        EXPECT_EQ(read_profile_string(file, section, "appsecret"), "s");
        // A key written after it still lands in the section.
        ASSERT_TRUE(write_profile_string(file, section, "later", "v"));
        EXPECT_EQ(read_profile_string(file, section, "later"), "v");
    }
    EXPECT_EQ(read_file(native).find("evil"), std::string::npos);
}

// A write into a missing directory fails with a non-empty reason, and a read of the same path
// gives "" rather than failing.
TEST_F(ProfileFile, WriteIntoAMissingDirectoryFails) {
    const std::string missing = gw::from_native_path(dir / "no such dir/配置.ini");
    std::string reason;
    EXPECT_FALSE(write_profile_string(missing, "s", "k", "v", &reason));
    EXPECT_FALSE(reason.empty()) << "the system says why";
    EXPECT_EQ(read_profile_string(missing, "s", "k"), "");
}

} // namespace
