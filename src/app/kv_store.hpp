#pragma once
// The key-value store behind "settings.json": one shared object per file, used by the native getters and by
// the pages' store operations alike, so neither side's writes can lose the other's keys. Saves are atomic
// (temporary file, fsync, rename). A file that is not valid JSON opens empty and is kept aside as
// "<name>.corrupt" by the first save instead of being overwritten.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace morvane {

class KvStore {
 public:
  explicit KvStore(std::filesystem::path path);

  std::optional<Json> get(const std::string& key) const;
  void set(const std::string& key, Json value);
  bool remove(const std::string& key);
  bool has(const std::string& key) const;
  void clear();
  std::vector<std::string> keys() const;
  Json entries() const;  // the whole object
  std::size_t size() const;
  void reload();  // throws std::runtime_error when the file exists but cannot be read
  void save();    // replaces the file whole; throws std::runtime_error "write <path> failed: <cause>"

  const std::filesystem::path& path() const { return path_; }

 private:
  void load_locked();
  std::filesystem::path path_;
  mutable std::mutex mutex_;
  Json data_ = Json::object();
  bool corrupt_on_disk_ = false;
};

// Opening a store by path gives the one object of that path (loaded from disk on first open).
class StoreRegistry {
 public:
  std::shared_ptr<KvStore> open(const std::filesystem::path& path);

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<KvStore>> stores_;
};

}  // namespace morvane
