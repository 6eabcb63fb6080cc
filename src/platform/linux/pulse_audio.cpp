// PulseAudio capture on the asynchronous API. Each connection runs a threaded main loop; callers take its
// lock for every call into the library and wait on its condition for the callbacks' answers.
#include "platform/linux/pulse_audio.hpp"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "base/log.hpp"

namespace morvane {

namespace {

constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";

std::string pulse_error(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

// Holds the main loop's lock for a scope.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// A connected context on its own threaded main loop. Throws std::runtime_error from the constructor.
class Connection {
 public:
  explicit Connection(const std::string& application_name) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) throw std::runtime_error("PulseAudio main loop failed");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), application_name.c_str());
    if (!context_) {
      pa_threaded_mainloop_free(loop_);
      throw std::runtime_error("PulseAudio context failed");
    }
    pa_context_set_state_callback(context_, &Connection::on_state, this);
    // No autospawn: the session starts the sound server, an application must not start one of its own.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      const std::string cause = "connecting to the sound server failed: " + pulse_error(context_);
      release();
      throw std::runtime_error(cause);
    }
    if (pa_threaded_mainloop_start(loop_) < 0) {
      release();
      throw std::runtime_error("PulseAudio main loop thread failed");
    }
    std::string failure;
    {
      LoopLock lock(loop_);
      const bool ready = wait_until([this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      });
      if (!ready)
        failure = "connecting to the sound server timed out";
      else if (pa_context_get_state(context_) != PA_CONTEXT_READY)
        failure = "connecting to the sound server failed: " + pulse_error(context_);
    }
    if (!failure.empty()) {
      stop_and_release();
      throw std::runtime_error(failure);
    }
  }

  ~Connection() { stop_and_release(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // With the lock held: waits on the loop's condition until `done` is true or the server timeout has
  // passed (a timer on the loop wakes the wait). False on timeout.
  template <class Done>
  bool wait_until(Done done) {
    timed_out_ = false;
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + std::chrono::microseconds(PulseAudioCapture::kServerTimeout).count(),
        &Connection::on_timeout, this);
    while (!done() && !timed_out_) pa_threaded_mainloop_wait(loop_);
    const bool finished = done();
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return finished;
  }

  void signal() { pa_threaded_mainloop_signal(loop_, 0); }

 private:
  static void on_state(pa_context*, void* self) { static_cast<Connection*>(self)->signal(); }
  static void on_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* connection = static_cast<Connection*>(self);
    connection->timed_out_ = true;
    connection->signal();
  }

  void stop_and_release() {
    if (!loop_) return;
    {
      LoopLock lock(loop_);
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
    }
    pa_threaded_mainloop_stop(loop_);
    release();
  }

  void release() {
    if (context_) pa_context_unref(context_);
    if (loop_) pa_threaded_mainloop_free(loop_);
    context_ = nullptr;
    loop_ = nullptr;
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool timed_out_ = false;  // guarded by the loop's lock
};

class PulseStream final : public AudioStream {
 public:
  PulseStream(const std::string& application_name, AudioSource source, const std::optional<std::string>& device_id)
      : connection_(application_name) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kAudioRateHz, static_cast<std::uint8_t>(kAudioChannels)};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    // The server converts whatever the device has into this one format.
    const char* device = nullptr;
    if (source == AudioSource::kSystem)
      device = kDefaultMonitor;
    else if (device_id && !device_id->empty())
      device = device_id->c_str();

    std::string failure;
    {
      LoopLock lock(connection_.loop());
      pa_context* context = connection_.context();
      stream_ = pa_stream_new(context, source == AudioSource::kSystem ? "System audio" : "Microphone", &spec, &map);
      if (!stream_) {
        failure = "creating the stream failed: " + pulse_error(context);
      } else {
        pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        // Without a small fragment and ADJUST_LATENCY the server hands over about two seconds at a time.
        attr.fragsize = static_cast<std::uint32_t>(
            pa_usec_to_bytes(std::chrono::microseconds(PulseAudioCapture::kFragment).count(), &spec));
        // AUTO_TIMING_UPDATE: the library asks the server for the stream's timing by itself (from the
        // start, then at growing intervals up to 1.5 s), so capture_delay can place the bytes in time.
        // A microphone stays the one chosen (DONT_MOVE: its going away ends the track). System audio is
        // what the user hears: it is moved to the monitor of each new default output (below).
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
            (source == AudioSource::kSystem ? PA_STREAM_NOFLAGS : PA_STREAM_DONT_MOVE));
        if (pa_stream_connect_record(stream_, device, &attr, flags) < 0) {
          failure = "connecting the stream failed: " + pulse_error(context);
        } else {
          const bool settled = connection_.wait_until([this] {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
          });
          if (!settled)
            failure = "opening the stream timed out";
          else if (pa_stream_get_state(stream_) != PA_STREAM_READY)
            failure = "opening the stream failed: " + pulse_error(context);
        }
      }
      if (!failure.empty()) release_stream();
      if (failure.empty() && source == AudioSource::kSystem) follow_default_output();
    }
    if (!failure.empty()) throw std::runtime_error(failure);
  }

  ~PulseStream() override {
    LoopLock lock(connection_.loop());
    release_stream();
  }

  void drain(std::vector<std::uint8_t>& out) override {
    LoopLock lock(connection_.loop());
    pa_context* context = connection_.context();
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
      throw std::runtime_error("sound server connection lost: " + pulse_error(context));
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
      throw std::runtime_error("stream ended: " + pulse_error(context));
    for (;;) {
      const std::size_t readable = pa_stream_readable_size(stream_);
      if (readable == static_cast<std::size_t>(-1)) throw std::runtime_error("reading failed: " + pulse_error(context));
      if (readable == 0) return;
      const void* data = nullptr;
      std::size_t size = 0;
      if (pa_stream_peek(stream_, &data, &size) < 0) throw std::runtime_error("reading failed: " + pulse_error(context));
      if (size == 0) return;
      if (data)
        out.insert(out.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
      else
        out.insert(out.end(), size, 0);  // a hole in the stream: silence of its length
      pa_stream_drop(stream_);
      request_timing_with_data();
    }
  }

  std::optional<std::string> take_follow_failure() override {
    LoopLock lock(connection_.loop());
    return std::exchange(follow_failure_, std::nullopt);
  }

  std::optional<std::chrono::nanoseconds> capture_delay() override {
    LoopLock lock(connection_.loop());
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return std::nullopt;
    // A suspended device's time stands still while the clock runs on: its timing says nothing.
    if (pa_stream_is_suspended(stream_) != 0) return std::nullopt;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!timing || timing->write_index_corrupt || timing->read_index_corrupt) return std::nullopt;
    // Measured before the server had queued anything for this stream, the timing may describe an output
    // that has since rewound what it had rendered ahead for a new low-latency listener (about a second
    // on an idle null output): its first bytes are then played at once, not a second later.
    if (timing->write_index <= 0) return std::nullopt;
    // When the server measured (`timestamp`), the next byte to enter its queue (write_index) had been
    // captured source_usec before, and for a loopback it is played sink_usec after (an output's sound is
    // handed over as it is rendered). The library keeps read_index at the next byte drain hands out, and
    // bytes between the two were captured in order. Taken as is, not through the library's smoothed
    // stream time, which it holds at zero while a loopback's first bytes are still to be played.
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
    const std::int64_t bytes_per_second = static_cast<std::int64_t>(pa_frame_size(spec)) * spec->rate;
    const std::int64_t queued = timing->write_index - timing->read_index;  // negative once drain has passed it
    const auto us = [](pa_usec_t v) { return std::chrono::microseconds(static_cast<std::int64_t>(v)); };
    return us(pa_timeval_age(&timing->timestamp)) + us(timing->source_usec) - us(timing->sink_usec) +
           std::chrono::nanoseconds(queued * 1'000'000'000 / bytes_per_second);
  }

 private:
  static void on_state(pa_stream*, void* self) { static_cast<PulseStream*>(self)->connection_.signal(); }

  // With the lock held: from now on a change of the default output moves the stream to its monitor.
  void follow_default_output() {
    pa_context* context = connection_.context();
    pa_context_set_subscribe_callback(context, &PulseStream::on_server_event, this);
    if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
      pa_operation_unref(op);
  }
  static void on_server_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t, void* self) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    if (pa_operation* op = pa_context_get_server_info(context, &PulseStream::on_server_info, self)) pa_operation_unref(op);
  }
  static void on_server_info(pa_context* context, const pa_server_info* info, void* self) {
    if (!info || !info->default_sink_name) return;
    if (pa_operation* op = pa_context_get_sink_info_by_name(context, info->default_sink_name, &PulseStream::on_sink_info, self))
      pa_operation_unref(op);
  }
  static void on_sink_info(pa_context* context, const pa_sink_info* info, int eol, void* self) {
    auto* stream = static_cast<PulseStream*>(self);
    if (eol != 0 || !info || !info->monitor_source_name || !stream->stream_) return;
    if (pa_stream_get_state(stream->stream_) != PA_STREAM_READY) return;
    const char* now_on = pa_stream_get_device_name(stream->stream_);
    if (now_on && std::string_view(now_on) == info->monitor_source_name) return;
    if (pa_operation* op = pa_context_move_source_output_by_name(context, pa_stream_get_index(stream->stream_),
                                                                 info->monitor_source_name, &PulseStream::on_moved, self))
      pa_operation_unref(op);
  }
  static void on_moved(pa_context* context, int success, void* self) {
    // The track goes on from the output it had; the recording tells the user.
    if (!success) static_cast<PulseStream*>(self)->follow_failure_ = "moving to the new output failed: " + pulse_error(context);
  }

  // With the lock held, after bytes arrived: the first measurement that counts (above) is asked for at
  // once rather than at the library's next automatic one, which may be a second away by then.
  void request_timing_with_data() {
    if (timing_request_) {
      if (pa_operation_get_state(timing_request_) == PA_OPERATION_RUNNING) return;
      pa_operation_unref(timing_request_);
      timing_request_ = nullptr;
    }
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing && !timing->write_index_corrupt && timing->write_index > 0) return;
    timing_request_ = pa_stream_update_timing_info(stream_, nullptr, nullptr);
  }

  // With the lock held.
  void release_stream() {
    pa_context_set_subscribe_callback(connection_.context(), nullptr, nullptr);
    if (timing_request_) {
      pa_operation_cancel(timing_request_);
      pa_operation_unref(timing_request_);
      timing_request_ = nullptr;
    }
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  Connection connection_;
  pa_stream* stream_ = nullptr;
  std::optional<std::string> follow_failure_;  // guarded by the loop's lock
  pa_operation* timing_request_ = nullptr;  // a measurement asked for by request_timing_with_data
};

struct DeviceQuery {
  Connection* connection = nullptr;
  std::vector<AudioDevice> devices;
  bool done = false;
};

void on_source_info(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<DeviceQuery*>(userdata);
  if (eol != 0 || !info) {
    query->done = true;
    query->connection->signal();
    return;
  }
  // Loopbacks of outputs are not microphones; system audio is always the default output's.
  if (info->monitor_of_sink != PA_INVALID_INDEX) return;
  // A jack with nothing plugged in is not an active device.
  if (info->active_port && info->active_port->available == PA_PORT_AVAILABLE_NO) return;
  if (!info->name || !info->description) return;
  query->devices.push_back({info->name, info->description});
}

}  // namespace

PulseAudioCapture::PulseAudioCapture(std::string application_name) : application_name_(std::move(application_name)) {}

std::unique_ptr<AudioStream> PulseAudioCapture::open(AudioSource source, const std::optional<std::string>& device_id) {
  return std::make_unique<PulseStream>(application_name_, source, device_id);
}

std::vector<AudioDevice> PulseAudioCapture::devices() {
  try {
    Connection connection(application_name_);
    DeviceQuery query;
    query.connection = &connection;
    LoopLock lock(connection.loop());
    pa_operation* op = pa_context_get_source_info_list(connection.context(), on_source_info, &query);
    if (!op) return {};
    const bool finished = connection.wait_until([&query] { return query.done; });
    if (!finished) pa_operation_cancel(op);
    pa_operation_unref(op);
    return finished ? std::move(query.devices) : std::vector<AudioDevice>{};
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace morvane
