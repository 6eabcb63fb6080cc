/*
 * Keeps the whole settings object in memory as one JSON object guarded by one mutex. Every
 * accessor locks and works on that object without touching disk, so changes last only once save()
 * rewrites the file. The constructor and reload() fill the object through load_locked, which marks
 * an unparsable file as corrupt instead of failing, and save() sets such a file aside before its
 * first overwrite. StoreRegistry hands out one shared KvStore per normalised path.
 */
#include "app/kv_store.hpp"

#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace morvane {

KvStore::KvStore(std::filesystem::path path) : path_(std::move(path)) {
  std::lock_guard<std::mutex> l(mutex_);
  try {
    load_locked();
  } catch (const std::exception&) {
    // An unreadable file opens empty; it is never overwritten without being kept aside first.
    corrupt_on_disk_ = true;
  }
}

// Resets to an empty object first, so a missing, blank or corrupt file leaves nothing behind from
// an earlier load.
void KvStore::load_locked() {
  data_ = Json::object();
  corrupt_on_disk_ = false;
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    // A missing file loads empty. The exists check covers a stream that failed without setting
    // ENOENT.
    if (errno == ENOENT || !std::filesystem::exists(path_)) return;
    throw std::runtime_error("open failed: " + os_error_text(errno));
  }
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // A file holding only whitespace counts as empty, not corrupt, so it is overwritten without
  // being kept aside.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Valid JSON that is not an object, such as an array or the number 5, is also treated as
  // corrupt.
  if (parsed.is_discarded() || !parsed.is_object()) {
    corrupt_on_disk_ = true;
    return;
  }
  data_ = std::move(parsed);
}

std::optional<Json> KvStore::get(const std::string& key) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  // Returns a copy, which the caller can keep after the lock is released.
  return *it;
}

void KvStore::set(const std::string& key, Json value) {
  std::lock_guard<std::mutex> l(mutex_);
  data_[key] = std::move(value);
}

bool KvStore::remove(const std::string& key) {
  std::lock_guard<std::mutex> l(mutex_);
  return data_.erase(key) > 0;
}

bool KvStore::has(const std::string& key) const {
  std::lock_guard<std::mutex> l(mutex_);
  return data_.contains(key);
}

void KvStore::clear() {
  std::lock_guard<std::mutex> l(mutex_);
  data_ = Json::object();
}

std::vector<std::string> KvStore::keys() const {
  std::lock_guard<std::mutex> l(mutex_);
  std::vector<std::string> out;
  for (auto it = data_.begin(); it != data_.end(); ++it) out.push_back(it.key());
  return out;
}

Json KvStore::entries() const {
  std::lock_guard<std::mutex> l(mutex_);
  return data_;
}

std::size_t KvStore::size() const {
  std::lock_guard<std::mutex> l(mutex_);
  return data_.size();
}

void KvStore::reload() {
  std::lock_guard<std::mutex> l(mutex_);
  load_locked();
}

void KvStore::save() {
  std::lock_guard<std::mutex> l(mutex_);
  std::error_code ec;
  // The data folder holds the history and the settings: the first save of a fresh install creates it private.
  if (path_.has_parent_path()) {
    if (Result<> made = create_private_folders(path_.parent_path()); !made.ok())
      throw std::runtime_error(made.failure().text());
  }
  // Only the first save after an unreadable load sets the file aside. The flag is then cleared, so
  // later saves overwrite the file normally.
  if (corrupt_on_disk_) {
    // Under a name of its own: an earlier unreadable file kept aside stays as it was.
    try {
      (void)set_aside_file(path_);  // a file gone meanwhile has nothing to keep
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string("keep unreadable settings failed: ") + e.what());
    }
    corrupt_on_disk_ = false;
  }
  try {
    replace_file(path_, data_.dump(2));
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("write " + path_.string() + " failed: " + e.what());
  }
}

// Normalising first makes "a/./settings.json" and "a/settings.json" share one store. Spellings
// that differ after lexical normalisation, such as a path through a link, still get separate
// stores.
std::shared_ptr<KvStore> StoreRegistry::open(const std::filesystem::path& path) {
  const auto key = path.lexically_normal();
  std::lock_guard<std::mutex> l(mutex_);
  auto& slot = stores_[key];
  if (!slot) slot = std::make_shared<KvStore>(key);
  return slot;
}

}  // namespace morvane
