// Reads a compiled gettext catalog (.mo, as msgfmt writes it) kept in memory:
// where the system has no gettext, the program carries its catalogs inside.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace ostrel::platform {

class MoCatalog {
 public:
  // `bytes` must outlive the catalog (the program's embedded data does).
  // Error: the file is not a well-formed catalog.
  static Result<MoCatalog> parse(std::string_view bytes);

  // The translation of `original`; nothing when the catalog lacks it.
  std::optional<std::string_view> find(std::string_view original) const;

  // The form for `n` of a counting text (msgid and msgid_plural); nothing
  // when the catalog lacks it or its plural rule is not one this reader knows.
  std::optional<std::string_view> find_plural(std::string_view singular, std::string_view plural,
                                              std::uint64_t n) const;

  std::uint32_t size() const { return count_; }

 private:
  MoCatalog(std::string_view bytes, bool swapped, std::uint32_t count, std::uint32_t originals,
            std::uint32_t translations)
      : bytes_(bytes), swapped_(swapped), count_(count), originals_(originals), translations_(translations) {}

  std::uint32_t word(std::size_t offset) const;
  std::string_view entry(std::uint32_t table, std::uint32_t index) const;

  std::string_view bytes_;
  bool swapped_;
  std::uint32_t count_;
  std::uint32_t originals_;
  std::uint32_t translations_;
};

}  // namespace ostrel::platform
