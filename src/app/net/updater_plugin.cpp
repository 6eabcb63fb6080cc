/*
 * Registers the two updater bridge operations, which share one OfferSlot through a shared_ptr. The
 * check operation fetches the release description and stores whatever it found, an offer or
 * nothing. The install operation accepts only the version stored there, marks the slot as
 * installing, and runs the download outside the lock. The config is rebuilt from the app on every
 * call, so a changed endpoint or key takes effect at the next operation.
 */
#include "app/net/updater_plugin.hpp"

#include <memory>
#include <mutex>
#include <optional>

#include "app/app.hpp"
#include "app/plugin_ops.hpp"
#include "app/net/updater.hpp"
#include "base/json_read.hpp"
#include "base/log.hpp"

namespace morvane {

namespace {

// "managedBy" names the package manager that updates a packaged copy; the page then offers no install.
Json offer_json(const UpdateOffer& offer, const std::optional<std::string>& managed_by) {
  Json json{{"version", offer.version},
            {"currentVersion", offer.current_version},
            {"notes", offer.notes},
            {"date", offer.date ? Json(*offer.date) : Json(nullptr)}};
  if (managed_by) json["managedBy"] = *managed_by;
  return json;
}

// What the last check offered: an install takes exactly that download, never a version the page names.
struct OfferSlot {
  std::mutex mutex;
  std::optional<UpdateOffer> offer;
  bool installing = false;
};

}  // namespace

void register_updater_plugin(App& app, std::filesystem::path executable, std::string ca_file,
                             std::filesystem::path dpkg_info) {
  auto slot = std::make_shared<OfferSlot>();
  auto config = [ca_file, dpkg_info](App& a) {
    UpdaterConfig c;
    c.endpoint = a.config().update_endpoint;
    c.public_key = a.config().update_public_key;
    c.current_version = a.config().version;
    c.platform = current_platform();
    c.ca_file = ca_file;
    c.dpkg_info = dpkg_info;
    return c;
  };
  add_plugin_op(app, "plugin:updater|check", [slot, config, executable](App& app, const Invocation&) -> Json {
    const UpdaterConfig c = config(app);
    const std::optional<UpdateOffer> offer = check_for_update(c);
    // The package database is consulted only when there is an offer to show.
    const std::optional<std::string> managed_by = offer ? package_manager_of(executable, c.dpkg_info) : std::nullopt;
    // The lock is taken only after the network call, so a slow check never blocks an install
    // request. Storing nothing here clears an older offer.
    std::lock_guard lock(slot->mutex);
    slot->offer = offer;
    return offer ? offer_json(*offer, managed_by) : Json(nullptr);
  });

  add_plugin_op(app, "plugin:updater|download_and_install", [slot, config, executable](App& app, const Invocation& inv) -> Json {
    const std::string version = json_read::text(json_read::field(inv.args, "version"));
    UpdateOffer offer;
    {
      std::lock_guard lock(slot->mutex);
      if (!slot->offer || slot->offer->version != version)
        throw std::runtime_error("no update to version " + version + " was offered: check for updates first");
      // The flag makes a second install request fail at once while the first one is still
      // downloading.
      if (slot->installing) throw std::runtime_error("an update is already being installed");
      slot->installing = true;
      // The offer is copied so the download runs without the lock, unaffected by a check that
      // replaces the slot meanwhile.
      offer = *slot->offer;
    }
    try {
      download_and_install(config(app), offer, executable);
    } catch (...) {
      std::lock_guard lock(slot->mutex);
      slot->installing = false;
      throw;
    }
    std::lock_guard lock(slot->mutex);
    slot->installing = false;
    // A successful install uses up the offer; another install needs a new check first.
    slot->offer.reset();
    log_format("updater", "installed version %s over %s; restart to run it", offer.version.c_str(), executable.c_str());
    return Json(nullptr);
  });
}

}  // namespace morvane
