// The profile-file reader and writer: arbitrary file bytes are read, one
// key is written, and reading back must give what was written while every
// other key keeps the value it had. Input: a section name, a key name and
// a value (front to back, lengths from the end), then the file's bytes.
// Names are either the program's own or fuzzed ones of the kind a profile
// file can hold.
#include "fuzz_support.h"

#include "common/text_routines.h"
#include "system/ascii_case.h"
#include "system/local_text.h"
#include "system/profile_file.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

std::string L(const char* utf8) { return gw::utf8_to_local(utf8); }

const std::vector<std::string>& program_keys() {
    static const std::vector<std::string> keys{
        "Token", "appID", "appsecret", L("回复内容"), L("搜索失败回复内容"), "access_token"};
    return keys;
}

const std::string& program_section() {
    static const std::string section = L("公众号配置");
    return section;
}

// A name a profile line can carry: one line, no "=" and no brackets, no
// blanks at either end, not empty.
std::string usable_name(std::string name, const std::string& fallback) {
    std::string out;
    for (char c : name)
        if (c != '\0' && c != '\r' && c != '\n' && c != '=' && c != '[' && c != ']') out += c;
    // A lead byte at the end would swallow what follows it on the line.
    if (!out.empty() && !gw::fuzz::on_character_boundary(out, out.size())) out.pop_back();
    out = std::string(gw::trim_blanks(out));
    return out.empty() ? fallback : out;
}

// What a reader gets back of a written value: its first line, without
// blanks at the ends or one pair of enclosing quotes, up to a NUL, at most
// kProfileValueLimit bytes.
std::string read_back_form(std::string_view value) {
    value = value.substr(0, value.find_first_of("\r\n"));
    value = gw::trim_blanks(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    value = value.substr(0, value.find('\0'));
    return std::string(value.substr(0, gw::kProfileValueLimit));
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t choice = input.ConsumeIntegral<uint8_t>();
    const size_t section_length = input.ConsumeIntegralInRange<size_t>(0, 15);
    const size_t key_length = input.ConsumeIntegralInRange<size_t>(0, 15);
    const size_t value_length = input.ConsumeIntegralInRange<size_t>(0, 255);
    const std::string section_text = input.ConsumeBytesAsString(section_length);
    const std::string key_text = input.ConsumeBytesAsString(key_length);
    const std::string value = input.ConsumeBytesAsString(value_length);
    const std::string file = input.ConsumeRemainingBytesAsString();

    const std::vector<std::string>& keys = program_keys();
    const std::string section = choice & 1 ? usable_name(section_text, program_section()) : program_section();
    const std::string key = (choice >> 1) % 8 < keys.size() ? keys[(choice >> 1) % 8] : usable_name(key_text, "k");

    const std::string path = (gw::fuzz::scratch_directory() / "profile.ini").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }

    // Whatever the file holds, a value comes back short and NUL-free.
    std::vector<std::string> before;
    for (const std::string& k : keys) {
        before.push_back(gw::read_profile_string(path, section, k));
        FUZZ_REQUIRE(before.back().size() <= gw::kProfileValueLimit);
        FUZZ_REQUIRE(before.back().find('\0') == std::string::npos);
    }

    FUZZ_REQUIRE(gw::write_profile_string(path, section, key, value));
    FUZZ_REQUIRE(gw::read_profile_string(path, section, key) == read_back_form(value));
    for (size_t i = 0; i < keys.size(); ++i) {
        if (gw::equal_ignoring_case(keys[i], key)) continue;
        FUZZ_REQUIRE(gw::read_profile_string(path, section, keys[i]) == before[i]);
    }

    // Writing the same again changes nothing in the file.
    const std::string written = file_bytes(path);
    FUZZ_REQUIRE(gw::write_profile_string(path, section, key, value));
    FUZZ_REQUIRE(file_bytes(path) == written);
    return 0;
}
