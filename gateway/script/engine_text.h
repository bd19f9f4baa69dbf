#pragma once
// A subject in local text as a regular-expression engine reads it (UTF-8
// or UTF-16), with the local offset of each unit, so that matches are
// handed back as local text.
#include "system/local_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gw {

// One character of local text: its length in bytes and its units.
template <typename Unit>
struct EnginePiece {
    std::size_t length;
    std::basic_string<Unit> units;
};

// `local_at[i]` is the local offset of the character that unit i belongs
// to; one entry more for the end.
template <typename Unit>
struct EngineText {
    std::basic_string<Unit> units;
    std::vector<std::uint32_t> local_at;
};

// Converted one character at a time, `convert(local, at)` giving the
// piece at `at`: converting the whole text at once would lose track of
// which local bytes each unit came from.
template <typename Unit, typename Convert>
EngineText<Unit> to_engine_text(std::string_view local, Convert convert) {
    EngineText<Unit> text;
    text.units.reserve(local.size() + local.size() / 2);
    text.local_at.reserve(local.size() + local.size() / 2 + 1);
    std::unordered_map<std::uint32_t, EnginePiece<Unit>> seen;  // texts repeat their characters
    std::size_t at = 0;
    while (at < local.size()) {
        const auto b = static_cast<unsigned char>(local[at]);
        if (b < 0x80) {
            text.units += static_cast<Unit>(b);
            text.local_at.push_back(static_cast<std::uint32_t>(at));
            ++at;
            continue;
        }
        // A four-byte code (beyond code page 936) is rare: not kept.
        EnginePiece<Unit> rare{};
        const EnginePiece<Unit>* piece = &rare;
        if (starts_four_byte_code(local.substr(at))) {
            rare = convert(local, at);
        } else {
            const std::uint32_t key =
                b << 9 | (at + 1 < local.size() ? static_cast<unsigned char>(local[at + 1]) : 0x100u);
            auto it = seen.find(key);
            if (it == seen.end()) it = seen.emplace(key, convert(local, at)).first;
            piece = &it->second;
        }
        text.units += piece->units;
        text.local_at.insert(text.local_at.end(), piece->units.size(), static_cast<std::uint32_t>(at));
        at += piece->length;
    }
    text.local_at.push_back(static_cast<std::uint32_t>(local.size()));
    return text;
}

} // namespace gw
