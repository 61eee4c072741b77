#include "json_text.h"

#include <cmath>
#include <unordered_set>
#include <vector>

namespace ostrel {
namespace {

using json = nlohmann::json;

// One pass over the events, in time linear in the text: what the library
// would accept silently (a key given twice) and what lies beyond the limits.
// It keeps only the keys of the objects still open; the value itself is
// built by a plain parse once the text has passed.
class StrictnessCheck : public nlohmann::json_sax<json> {
 public:
  explicit StrictnessCheck(const StrictJsonLimits& limits) : limits_(limits) {}

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t value, const string_t&) override {
    return scalar() && (!limits_.finite_numbers_only || std::isfinite(value));
  }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& name) override {
    // Inside the object, at the depth of its members.
    if (within_limit(open_.size()) && open_.back().keys.insert(name).second) return true;
    return false;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Open {
    bool object = false;
    std::unordered_set<std::string> keys;
  };

  // Depth counts the containers around a value; a container counts those
  // around it, not itself.
  bool within_limit(std::size_t depth) const {
    return limits_.max_depth >= 0 && depth <= static_cast<std::size_t>(limits_.max_depth);
  }
  bool scalar() const { return within_limit(open_.size()); }
  bool open(bool object) {
    if (!within_limit(open_.size())) return false;
    open_.push_back(Open{object, {}});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  const StrictJsonLimits& limits_;
  std::vector<Open> open_;
};

}  // namespace

std::string json_quote(std::string_view text) {
  // Replacement keeps invalid UTF-8 from throwing; such text never reaches here
  // from our own callers, but a page must not be able to crash the shell.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<nlohmann::json> parse_json_strict(std::string_view text, StrictJsonLimits limits) {
  if (text.size() > limits.max_bytes) return std::nullopt;
  StrictnessCheck check(limits);
  // Never throws with a handler of our own: a syntax error arrives in parse_error.
  if (!json::sax_parse(text.begin(), text.end(), &check)) return std::nullopt;
  auto doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

}  // namespace ostrel
