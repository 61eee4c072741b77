#include "minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "base64.h"
#include "core/utf8.h"

namespace ostrel::tray_base::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t key_bytes = 2 + 8 + 32;
constexpr std::size_t signature_bytes = 2 + 8 + 64;

Error invalid() { return make_error(ErrorKind::invalid_input, std::string(invalid_minisign_encoding)); }

// Lines without their "\n" or "\r\n"; a final line end does not add a line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

Result<std::string> decode_exact(std::string_view line, std::size_t bytes) {
  auto decoded = base64_decode(line);
  if (!decoded || decoded->size() != bytes) return invalid();
  return decoded;
}

Status sodium_ready() {
  if (sodium_init() < 0) return make_error(ErrorKind::platform, "libsodium could not be initialised");
  return {};
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  auto lines = lines_of(text);
  std::string_view key_line;
  if (lines.size() == 1)
    key_line = lines[0];
  else if (lines.size() == 2 && lines[0].starts_with(untrusted_prefix))
    key_line = lines[1];
  else
    return invalid();
  auto raw = decode_exact(key_line, key_bytes);
  if (!raw) return raw.error();
  if (raw->compare(0, 2, "Ed") != 0) return make_error(ErrorKind::invalid_input, std::string(unsupported_algorithm));
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
    return invalid();
  auto raw = decode_exact(lines[1], signature_bytes);
  if (!raw) return raw.error();
  auto global = decode_exact(lines[3], 64);
  if (!global) return global.error();

  MinisignSignature sig;
  if (raw->compare(0, 2, "ED") == 0)
    sig.prehashed = true;
  else if (raw->compare(0, 2, "Ed") == 0)
    sig.prehashed = false;
  else
    return make_error(ErrorKind::invalid_input, std::string(unexpected_algorithm));
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Status minisign_verify(const MinisignPublicKey& key, const MinisignSignature& sig, std::string_view data) {
  if (auto ready = sodium_ready(); !ready) return ready;
  if (key.key_id != sig.key_id) return make_error(ErrorKind::invalid_input, std::string(different_key));

  // The trusted comment is bound to this very signature: the global
  // signature covers both.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0)
    return make_error(ErrorKind::invalid_input, std::string(verification_failed));

  int rc;
  if (sig.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), key.key.data());
  }
  if (rc != 0) return make_error(ErrorKind::invalid_input, std::string(verification_failed));
  return {};
}

std::optional<std::string> signed_file_name(std::string_view comment) {
  constexpr std::string_view file_prefix = "file:";
  while (true) {
    auto tab = comment.find('\t');
    auto field = comment.substr(0, tab);
    if (field.starts_with(file_prefix)) return std::string(field.substr(file_prefix.size()));
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

Status verify_package_signature(std::string_view data, std::string_view signature_base64,
                                std::string_view pubkey_base64, std::optional<std::string_view> file_name) {
  auto key_text = base64_decode(pubkey_base64);
  if (!key_text) return key_text.error();
  auto key = parse_minisign_public_key(*key_text);
  if (!key) return key.error();

  auto sig_text = base64_decode(signature_base64);
  if (!sig_text || !is_valid_utf8(*sig_text))
    return make_error(ErrorKind::invalid_input,
                      "failed to decode the update signature: it must be valid base64 holding the contents of the "
                      "package's .sig file as a string");
  auto sig = parse_minisign_signature(*sig_text);
  if (!sig) return sig.error();
  if (auto st = minisign_verify(*key, *sig, data); !st) return st;
  // Only now is the comment known to be the signer's.
  if (auto signed_name = signed_file_name(sig->trusted_comment); file_name && signed_name && *signed_name != *file_name)
    return make_error(ErrorKind::invalid_input, std::string(signed_for_another_file) + "`" + *signed_name + "`, not `" +
                                                    std::string(*file_name) + "`");
  return {};
}

}  // namespace ostrel::tray_base::updater
