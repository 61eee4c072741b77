// minisign public keys and signature files, and verification with them.
// Both signature algorithms are accepted: "ED" signs the BLAKE2b-512 hash of
// the data (prehashed), "Ed" signs the data itself (legacy).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrel::tray_base::updater {

inline constexpr std::string_view invalid_minisign_encoding = "Invalid encoding in minisign data";
inline constexpr std::string_view different_key =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view unexpected_algorithm = "Unexpected signature algorithm";
inline constexpr std::string_view unsupported_algorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view verification_failed = "The signature verification failed";
inline constexpr std::string_view signed_for_another_file = "The signature was made for another file: ";

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"; false: "Ed"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a key file (comment line, key line) or a bare key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
// The text of a signature file: untrusted comment, signature, trusted
// comment, global signature.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Checks the key id, the global signature over signature and trusted
// comment, then the signature over the data.
Status minisign_verify(const MinisignPublicKey& key, const MinisignSignature& sig, std::string_view data);

// The value of the "file:" field of a trusted comment (minisign writes
// tab-separated "name:value" fields, "file:" with the signed file's name);
// nullopt when the comment has none.
std::optional<std::string> signed_file_name(std::string_view trusted_comment);

// The update path: both texts are base64 of the whole files (as the build
// setting and the manifest carry them). With `file_name`, a signature whose
// trusted comment names another file is refused, so an old signed package
// cannot pass for a newer one; a comment without a file name is accepted.
Status verify_package_signature(std::string_view data, std::string_view signature_base64,
                                std::string_view pubkey_base64,
                                std::optional<std::string_view> file_name = std::nullopt);

}  // namespace ostrel::tray_base::updater
