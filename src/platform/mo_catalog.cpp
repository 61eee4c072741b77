#include "mo_catalog.h"

#include <string>

namespace ostrel::platform {
namespace {

constexpr std::uint32_t magic = 0x950412de;
constexpr std::uint32_t magic_swapped = 0xde120495;

std::uint32_t read_le(std::string_view bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
  return v;
}

std::uint32_t byte_swap(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

// The form index of the catalog's plural rule for `n`. The rules gettext
// gives the program's languages, spelled as msgfmt keeps them; nothing for others.
std::optional<std::size_t> plural_form(std::string_view header, std::uint64_t n) {
  constexpr std::string_view key = "Plural-Forms:";
  auto at = header.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  auto line = header.substr(at + key.size());
  line = line.substr(0, line.find('\n'));
  std::string rule;
  for (char c : line)
    if (c != ' ' && c != '\t') rule += c;
  if (rule == "nplurals=1;plural=0;") return 0;
  if (rule == "nplurals=2;plural=(n!=1);" || rule == "nplurals=2;plural=n!=1;") return n != 1 ? 1 : 0;
  if (rule == "nplurals=2;plural=(n>1);" || rule == "nplurals=2;plural=n>1;") return n > 1 ? 1 : 0;
  return std::nullopt;
}

}  // namespace

std::uint32_t MoCatalog::word(std::size_t offset) const {
  auto v = read_le(bytes_, offset);
  return swapped_ ? byte_swap(v) : v;
}

std::string_view MoCatalog::entry(std::uint32_t table, std::uint32_t index) const {
  std::size_t at = table + static_cast<std::size_t>(index) * 8;
  return bytes_.substr(word(at + 4), word(at));
}

Result<MoCatalog> MoCatalog::parse(std::string_view bytes) {
  if (bytes.size() < 20) return make_error(ErrorKind::invalid_input, "catalog: too short");
  auto first = read_le(bytes, 0);
  if (first != magic && first != magic_swapped) return make_error(ErrorKind::invalid_input, "catalog: not a .mo file");
  MoCatalog catalog(bytes, first == magic_swapped, 0, 0, 0);
  if (catalog.word(4) >> 16 != 0) return make_error(ErrorKind::invalid_input, "catalog: unknown major revision");
  const std::uint64_t count = catalog.word(8);
  const std::uint64_t originals = catalog.word(12);
  const std::uint64_t translations = catalog.word(16);
  // Every table entry and every string it points at (with its closing NUL) lies inside.
  for (auto table : {originals, translations}) {
    if (table + count * 8 > bytes.size() || table % 4 != 0)
      return make_error(ErrorKind::invalid_input, "catalog: table outside the file");
  }
  catalog.count_ = static_cast<std::uint32_t>(count);
  catalog.originals_ = static_cast<std::uint32_t>(originals);
  catalog.translations_ = static_cast<std::uint32_t>(translations);
  for (auto table : {catalog.originals_, catalog.translations_}) {
    for (std::uint32_t i = 0; i < catalog.count_; ++i) {
      std::size_t at = table + static_cast<std::size_t>(i) * 8;
      std::uint64_t length = catalog.word(at);
      std::uint64_t offset = catalog.word(at + 4);
      if (offset + length >= bytes.size() || bytes[offset + length] != '\0')
        return make_error(ErrorKind::invalid_input, "catalog: string outside the file");
    }
  }
  // Lookups halve the originals, which msgfmt writes in byte order.
  for (std::uint32_t i = 1; i < catalog.count_; ++i) {
    if (!(catalog.entry(catalog.originals_, i - 1) < catalog.entry(catalog.originals_, i)))
      return make_error(ErrorKind::invalid_input, "catalog: originals out of order");
  }
  return catalog;
}

std::optional<std::string_view> MoCatalog::find(std::string_view original) const {
  std::uint32_t low = 0;
  std::uint32_t high = count_;
  while (low < high) {
    std::uint32_t mid = low + (high - low) / 2;
    auto key = entry(originals_, mid);
    if (key == original) {
      auto translated = entry(translations_, mid);
      if (translated.empty()) return std::nullopt;
      return translated;
    }
    if (key < original)
      low = mid + 1;
    else
      high = mid;
  }
  return std::nullopt;
}

std::optional<std::string_view> MoCatalog::find_plural(std::string_view singular, std::string_view plural,
                                                       std::uint64_t n) const {
  std::string key(singular);
  key += '\0';
  key += plural;
  auto forms = find(key);
  auto header = find("");
  if (!forms || !header) return std::nullopt;
  auto index = plural_form(*header, n);
  if (!index) return std::nullopt;
  for (std::size_t i = 0; i < *index; ++i) {
    auto end = forms->find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    forms = forms->substr(end + 1);
  }
  auto form = forms->substr(0, forms->find('\0'));
  if (form.empty()) return std::nullopt;
  return form;
}

}  // namespace ostrel::platform
