// AES-256-CBC without padding, and random bytes, from Windows CNG: the
// sibling of the libcrypto file where libcrypto is not at hand.
#include "crypto/aes_cbc.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <memory>

namespace gw {
namespace {

// The AES-256 key length and the AES block length, in bytes.
constexpr size_t key_size = 32;
constexpr size_t block = 16;

// Deleters for unique_ptr, so the provider and the key handle are released on every early return.
struct CloseAlgorithm {
    void operator()(void* handle) const { BCryptCloseAlgorithmProvider(handle, 0); }
};
struct DestroyKey {
    void operator()(void* handle) const { BCryptDestroyKey(handle); }
};

// CNG's functions take non-const byte pointers, inputs included; out and chain are the only
// buffers it writes.
PUCHAR bytes_of(std::string_view text) { return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())); }

// Shared by both directions. Example: 48 bytes of data give 48 bytes back, while 50 bytes fail
// because 50 % 16 is 2 and no padding is added. The INT_MAX bound keeps the size within the ULONG
// casts below.
std::optional<std::string> run(bool encrypt, std::string_view key, std::string_view iv, std::string_view data) {
    if (key.size() != key_size || iv.size() != block || data.size() % block != 0 || data.size() > INT_MAX)
        return std::nullopt;
    BCRYPT_ALG_HANDLE raw_algorithm = nullptr;
    // A provider and a key are opened and closed within each call, so no handle is shared between
    // calls or threads.
    if (BCryptOpenAlgorithmProvider(&raw_algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0) != 0) return std::nullopt;
    std::unique_ptr<void, CloseAlgorithm> algorithm(raw_algorithm);
    static const wchar_t mode[] = BCRYPT_CHAIN_MODE_CBC;
    // sizeof mode counts the terminating wide NUL, which the property's byte length includes.
    if (BCryptSetProperty(algorithm.get(), BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                          sizeof mode, 0) != 0)
        return std::nullopt;
    BCRYPT_KEY_HANDLE raw_key = nullptr;
    if (BCryptGenerateSymmetricKey(algorithm.get(), &raw_key, nullptr, 0, bytes_of(key),
                                   static_cast<ULONG>(key.size()), 0) != 0)
        return std::nullopt;
    std::unique_ptr<void, DestroyKey> key_handle(raw_key);
    // CNG changes the IV it is given; each call gets its own copy.
    std::string chain(iv);
    // Without padding, the output is exactly as long as the input.
    std::string out(data.size(), '\0');
    ULONG written = 0;
    const NTSTATUS status =
        encrypt ? BCryptEncrypt(key_handle.get(), bytes_of(data), static_cast<ULONG>(data.size()), nullptr,
                                bytes_of(chain), static_cast<ULONG>(chain.size()), bytes_of(out),
                                static_cast<ULONG>(out.size()), &written, 0)
                : BCryptDecrypt(key_handle.get(), bytes_of(data), static_cast<ULONG>(data.size()), nullptr,
                                bytes_of(chain), static_cast<ULONG>(chain.size()), bytes_of(out),
                                static_cast<ULONG>(out.size()), &written, 0);
    // A short write counts as a failure, just like a non-zero status.
    if (status != 0 || written != data.size()) return std::nullopt;
    return out;
}

} // namespace

std::optional<std::string> aes256_cbc_encrypt(std::string_view key, std::string_view iv, std::string_view data) {
    return run(true, key, iv, data);
}

std::optional<std::string> aes256_cbc_decrypt(std::string_view key, std::string_view iv, std::string_view data) {
    return run(false, key, iv, data);
}

std::optional<std::string> random_bytes(size_t count) {
    if (count > ULONG_MAX) return std::nullopt;
    std::string out(count, '\0');
    // For zero bytes, an empty string comes back without calling the generator.
    if (count == 0) return out;
    if (BCryptGenRandom(nullptr, bytes_of(out), static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        return std::nullopt;
    return out;
}

} // namespace gw
