// minisign key and signature texts: the key is built in, but signatures come
// from the release manifest, so both parsers see outside bytes here.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tray-base/updater/base64.h"
#include "tray-base/updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel::tray_base::updater;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = parse_minisign_public_key(text);
  auto sig = parse_minisign_signature(text);
  if (key && sig) (void)minisign_verify(*key, *sig, text);
  // The update path: base64 of the signature file, with a fixed key.
  static const std::string pubkey = base64_encode(
      "untrusted comment: minisign public key\nRWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3\n");
  (void)verify_package_signature("test", text, pubkey);
  (void)verify_package_signature("test", base64_encode(text), pubkey);
  return 0;
}
