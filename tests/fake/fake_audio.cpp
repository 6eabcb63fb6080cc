/*
 * Implements the scripted audio capture. open() logs every attempt under the lock, then throws a
 * configured failure or an unknown-microphone error, or else returns a stream that asks the
 * owner's scripts on each call. Each stream counts itself open for its lifetime and raises the
 * owner's high-water mark, so the owner must outlive its streams.
 */
#include "fake_audio.hpp"

#include <cstring>
#include <stdexcept>

namespace morvane::fake {

class FakeAudioStream : public AudioStream {
 public:
  FakeAudioStream(FakeAudioCapture& owner, AudioSource source, std::optional<std::string> device)
      : owner_(owner), source_(source), device_(std::move(device)) {
    // The loop raises the maximum only when now_open is higher. A failed exchange reloads seen, so
    // a larger value stored by another thread ends the loop; for example, seen 2 and now_open 3
    // stores 3.
    const int now_open = ++owner_.open_streams_;
    int seen = owner_.max_open_streams_.load();
    while (now_open > seen && !owner_.max_open_streams_.compare_exchange_weak(seen, now_open)) {
    }
  }
  ~FakeAudioStream() override { --owner_.open_streams_; }

  void drain(std::vector<std::uint8_t>& out) override {
    if (owner_.drain) owner_.drain(source_, device_, out);
  }
  std::optional<std::chrono::nanoseconds> capture_delay() override {
    return owner_.delay ? owner_.delay(source_) : std::nullopt;
  }
  std::optional<std::string> take_follow_failure() override {
    return owner_.follow_failure ? owner_.follow_failure(source_) : std::nullopt;
  }

 private:
  FakeAudioCapture& owner_;
  AudioSource source_;
  std::optional<std::string> device_;
};

std::unique_ptr<AudioStream> FakeAudioCapture::open(AudioSource source, const std::optional<std::string>& device_id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    opens_.push_back({source, device_id});
  }
  // The attempt is already logged, so opens() lists refused sources too.
  if (auto it = open_failure.find(source); it != open_failure.end()) throw std::runtime_error(it->second);
  std::optional<std::string> device;
  // Only a microphone with an explicit id is checked. Any other source keeps device as nullopt
  // even when an id is passed.
  if (source == AudioSource::kMicrophone && device_id) {
    bool known = false;
    for (const auto& mic : microphones) known = known || mic.id == *device_id;
    if (!known) throw std::runtime_error("No such entity");
    device = device_id;
  }
  return std::make_unique<FakeAudioStream>(*this, source, device);
}

std::vector<AudioDevice> FakeAudioCapture::devices() {
  if (fail_devices) throw std::runtime_error("fake sound server is down");
  return microphones;
}

std::vector<OpenCall> FakeAudioCapture::opens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}

std::vector<std::uint8_t> pcm_of(const std::vector<float>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

}  // namespace morvane::fake
