#include "gtk.secret_seal.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <cstdio>
#include <vector>

namespace ostrel::platform::gtk {
namespace {

const SecretSchema* key_schema() {
  static const SecretSchema schema = {"com.ostrel.CookieFileKey",
                                      SECRET_SCHEMA_NONE,
                                      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

std::string to_base64(const unsigned char* bytes, std::size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t size = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace

// Never prompts: a locked keyring or one that does not exist yet is an
// error here, not a dialog that would stall the save.
Result<std::optional<std::string>> SecretSeal::key(bool create) {
  if (cached_key_) return cached_key_;
  if (sodium_init() < 0) return make_error(ErrorKind::platform, "libsodium: initialisation failed");
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(
      static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS), nullptr, &error);
  if (!service) return make_error(ErrorKind::unavailable, "keyring: " + take_error(error));
  GHashTable* attributes = secret_attributes_build(key_schema(), "application", app_id_.c_str(), nullptr);
  auto done = [&](auto result) {
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return result;
  };

  GList* items =
      secret_service_search_sync(service, key_schema(), attributes, SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
  if (error)
    return done(
        Result<std::optional<std::string>>(make_error(ErrorKind::unavailable, "keyring: " + take_error(error))));
  if (items) {
    auto* item = static_cast<SecretItem*>(items->data);
    std::optional<std::string> decoded;
    bool locked = secret_item_get_locked(item);
    if (SecretValue* value = locked ? nullptr : secret_item_get_secret(item)) {
      decoded = from_base64(secret_value_get_text(value) ? secret_value_get_text(value) : "");
      secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    if (locked) return done(Result<std::optional<std::string>>(make_error(ErrorKind::unavailable, "keyring: locked")));
    if (!decoded || decoded->size() != crypto_secretbox_KEYBYTES)
      return done(Result<std::optional<std::string>>(
          make_error(ErrorKind::invalid_input, "keyring: the stored key is damaged")));
    cached_key_ = std::move(*decoded);
    return done(Result<std::optional<std::string>>(cached_key_));
  }
  if (!create) return done(Result<std::optional<std::string>>(std::optional<std::string>()));

  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  if (!collection)
    return done(Result<std::optional<std::string>>(make_error(
        ErrorKind::unavailable, "keyring: " + (error ? take_error(error) : std::string("no default keyring")))));
  if (secret_collection_get_locked(collection)) {
    g_object_unref(collection);
    return done(Result<std::optional<std::string>>(make_error(ErrorKind::unavailable, "keyring: locked")));
  }
  std::string fresh(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(fresh.data(), fresh.size());
  auto text = to_base64(reinterpret_cast<const unsigned char*>(fresh.data()), fresh.size());
  SecretValue* value = secret_value_new(text.c_str(), -1, "text/plain");
  sodium_memzero(text.data(), text.size());
  const std::string label = app_id_ + " cookie file key";
  SecretItem* created = secret_item_create_sync(collection, key_schema(), attributes, label.c_str(), value,
                                                SECRET_ITEM_CREATE_NONE, nullptr, &error);
  secret_value_unref(value);
  g_object_unref(collection);
  if (!created)
    return done(
        Result<std::optional<std::string>>(make_error(ErrorKind::unavailable, "keyring: " + take_error(error))));
  g_object_unref(created);
  cached_key_ = std::move(fresh);
  return done(Result<std::optional<std::string>>(cached_key_));
}

SealState SecretSeal::state() {
  std::lock_guard lock(mutex_);
  if (cached_key_) return SealState::ready;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(
      static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS), nullptr, &error);
  if (!service) {
    g_clear_error(&error);
    return SealState::absent;
  }
  GHashTable* attributes = secret_attributes_build(key_schema(), "application", app_id_.c_str(), nullptr);
  // Neither unlocks nor loads secrets: only the items' lock state is read.
  GList* items = secret_service_search_sync(service, key_schema(), attributes, SECRET_SEARCH_NONE, nullptr, &error);
  g_hash_table_unref(attributes);
  SealState state = SealState::absent;
  if (error) {
    g_clear_error(&error);
  } else if (items) {
    state = secret_item_get_locked(static_cast<SecretItem*>(items->data)) ? SealState::locked : SealState::ready;
    g_list_free_full(items, g_object_unref);
  } else if (SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                             SECRET_COLLECTION_NONE, nullptr, &error)) {
    // No key yet: one is made in the default keyring, once that is open.
    state = secret_collection_get_locked(collection) ? SealState::locked : SealState::ready;
    g_object_unref(collection);
  } else {
    g_clear_error(&error);  // no default keyring to keep a key in without asking the user
  }
  g_object_unref(service);
  return state;
}

Result<std::string> SecretSeal::seal(std::string_view plain) {
  std::lock_guard lock(mutex_);
  auto got = key(true);
  if (!got) return got.error();
  if (!*got) return make_error(ErrorKind::unavailable, "keyring: no key");
  const std::string& k = **got;
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), box.data(), reinterpret_cast<const unsigned char*>(k.data()));
  return std::string(sealed_prefix) + to_base64(box.data(), box.size());
}

Result<std::string> SecretSeal::unseal(std::string_view sealed) {
  if (!sealed.starts_with(sealed_prefix)) return make_error(ErrorKind::invalid_input, "not a sealed cookie file");
  auto box = from_base64(sealed.substr(sealed_prefix.size()));
  if (!box || box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return make_error(ErrorKind::invalid_input, "the sealed cookie file is damaged");
  std::lock_guard lock(mutex_);
  auto got = key(false);
  if (!got) return got.error();
  if (!*got) return make_error(ErrorKind::unavailable, "keyring: no key for this file");
  const auto* bytes = reinterpret_cast<const unsigned char*>(box->data());
  std::string plain(box->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), bytes + crypto_secretbox_NONCEBYTES,
                                 box->size() - crypto_secretbox_NONCEBYTES, bytes,
                                 reinterpret_cast<const unsigned char*>((*got)->data())) != 0)
    return make_error(ErrorKind::invalid_input, "sealed with another key");
  return plain;
}

}  // namespace ostrel::platform::gtk
