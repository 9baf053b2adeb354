#pragma once
// Reading the run folder's JSON strictly: every key of an object must be asked for, with the
// right type, so that a file changed by hand or by another program is refused, not half read.
#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace runfiles {

// Keys keep the order written here, which reads best.
using json = nlohmann::ordered_json;

template <typename Enum, size_t N>
Enum FromText(const std::string& text, const std::pair<Enum, const char*> (&names)[N], const std::string& where) {
  std::string allowed;
  for (const auto& [value, name] : names) {
    if (text == name) return value;
    allowed += allowed.empty() ? "" : ", ";
    allowed += std::string("\"") + name + "\"";
  }
  throw std::runtime_error(where + " is \"" + text + "\", not one of " + allowed);
}

inline bool IsHex(const std::string& text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// One JSON object read strictly: every key it holds must be asked for, with the right type.
class StrictObject {
 public:
  StrictObject(const json& value, std::string where) : value_(value), where_(std::move(where)) {
    if (!value_.is_object()) throw std::runtime_error(where_ + " is not a JSON object");
  }

  const json& Get(const std::string& key) {
    const auto it = value_.find(key);
    if (it == value_.end()) throw std::runtime_error(where_ + " has no \"" + key + "\"");
    read_.insert(key);
    return *it;
  }
  bool Has(const std::string& key) const { return value_.contains(key); }

  std::string String(const std::string& key) {
    const json& v = Get(key);
    if (!v.is_string()) throw std::runtime_error(Where(key) + " is not a text");
    return v.get<std::string>();
  }
  uint64_t Unsigned(const std::string& key) {
    const json& v = Get(key);
    if (!v.is_number_unsigned()) throw std::runtime_error(Where(key) + " is not a whole number of zero or more");
    return v.get<uint64_t>();
  }
  bool Bool(const std::string& key) {
    const json& v = Get(key);
    if (!v.is_boolean()) throw std::runtime_error(Where(key) + " is not true or false");
    return v.get<bool>();
  }
  std::string Hex(const std::string& key, size_t length) {
    std::string text = String(key);
    if (!IsHex(text, length))
      throw std::runtime_error(Where(key) + " is not " + std::to_string(length) + " lower-case hexadecimal digits");
    return text;
  }

  std::string Where(const std::string& key) const { return where_ + "." + key; }

  // Throws for a key nobody asked for.
  void Finish() const {
    for (auto it = value_.begin(); it != value_.end(); ++it)
      if (!read_.count(it.key())) throw std::runtime_error(where_ + " has an unknown key \"" + it.key() + "\"");
  }

 private:
  const json& value_;
  std::string where_;
  std::set<std::string> read_;
};

}  // namespace runfiles
