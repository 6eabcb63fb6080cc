// The level monitor and the microphone list.
#include "record/level_monitor.hpp"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app.hpp"
#include "record/audio_track.hpp"

namespace morvane {

namespace {

// A monitor thread: the loop without a file. Whatever ends it, including a device that cannot be
// opened, ends it quietly: the meter simply shows nothing.
void audio_monitor_thread(App& app, std::shared_ptr<std::atomic<bool>> stop, AudioSource source,
                          std::optional<std::string> device_id) {
  try {
    audio_track_worker(app, source, device_id, std::nullopt, nullptr, *stop);
  } catch (...) {
    // Quietly, as above: no file is written, so nothing is lost.
  }
}

void spawn_monitor_thread(App& app, const std::shared_ptr<std::atomic<bool>>& stop, std::vector<std::thread>& threads,
                          AudioSource source, std::optional<std::string> device_id) {
  try {
    threads.emplace_back(audio_monitor_thread, std::ref(app), stop, source, std::move(device_id));
  } catch (const std::system_error&) {
    // No thread, no meter; the other source is unaffected.
  }
}

}  // namespace

void stop_level_monitor(App& app) {
  std::optional<LevelMonitor> running = app.state().level_monitor.take();
  if (running) end_and_join(*running);
}

void start_level_monitor(App& app, bool mic, bool system, std::optional<std::string> device_id) {
  stop_level_monitor(app);
  if (!mic && !system) return;
  LevelMonitor monitor;
  if (mic) spawn_monitor_thread(app, monitor.stop, monitor.threads, AudioSource::kMicrophone, std::move(device_id));
  if (system) spawn_monitor_thread(app, monitor.stop, monitor.threads, AudioSource::kSystem, std::nullopt);
  app.state().level_monitor.store(std::move(monitor));
}

std::vector<AudioDevice> enumerate_audio_devices(App& app) {
  AudioCapture* capture = app.platform().audio;
  if (!capture) return {};
  try {
    return capture->devices();
  } catch (const std::exception&) {
    return {};
  }
}

Json serialize_audio_device(const AudioDevice& device) {
  Json json = Json::object();
  json["id"] = device.id;
  json["name"] = device.name;
  return json;
}

Json devices_to_json(const std::vector<AudioDevice>& devices) {
  Json list = Json::array();
  for (const auto& device : devices) list.push_back(serialize_audio_device(device));
  return list;
}

}  // namespace morvane
