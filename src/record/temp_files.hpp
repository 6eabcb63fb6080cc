#pragma once
// Temporary recording files: their names, the private folder that holds them, the free-space query, and the
// start-up sweep of files left behind by a run that ended during a recording.
//
// The system temporary folder is shared by every user, and the names are predictable, so recordings live
// in a folder of the user's own inside it ("morvane-<uid>", mode 0700, checked with lstat semantics): a
// planted symlink cannot redirect a write, and the sweep never touches another user's files.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.hpp"
#include "base/timestamp.hpp"

namespace morvane {

class App;

inline constexpr std::string_view kTempRecordingPrefix = "morvane-rec-";
// Below this many free bytes in the temporary folder a video recording refuses to start or ends early.
inline constexpr std::uint64_t kMinFreeTempBytes = 524'288'000;  // 500 MiB
// Leftovers older than this are removed at start-up; a running recording writes continuously.
inline constexpr std::chrono::seconds kStaleRecordingAge{3600};

enum class AudioTrackKind { kMic = 1, kSystem };

// "morvane-rec-<pid>.<extension>" (extension "gif", "mkv" or "mp4").
std::string temp_recording_name(pid_t pid, std::string_view extension);
// "morvane-rec-<pid>-mic.<extension>" or "morvane-rec-<pid>-system.<extension>": "aac" for a compressed
// track (track_encoder.hpp), "pcm" for the raw track format.
std::string temp_audio_track_name(pid_t pid, AudioTrackKind track, std::string_view extension = "aac");

// The system temporary folder as an absolute path: $TMPDIR, else /tmp.
std::filesystem::path system_temp_dir();
// Where the private folder lies inside a temporary folder: base / "morvane-<effective uid>".
std::filesystem::path private_temp_dir_path(const std::filesystem::path& base);
// Creates the private folder when missing and checks it: a real folder (not a symlink), owned by the
// effective user, mode 0700 (a wider mode of our own folder is narrowed). Throws std::runtime_error
// "temporary folder failed: <path>: <cause>".
std::filesystem::path ensure_private_temp_dir(const std::filesystem::path& base);
// The private folder inside the desktop's temporary folder.
std::filesystem::path recording_temp_dir(App& app);

// Creates or truncates a temporary file for writing, refusing to follow a symlink at `path`. A new file gets
// `mode` under the umask (an existing one keeps its own). Throws std::runtime_error "create <path> failed:
// <cause>".
UniqueFd create_temp_file(const std::filesystem::path& path, mode_t mode = 0600);

// Bytes available to the calling user on the volume that holds `path`; nullopt when that cannot be read
// (callers treat it as enough space).
std::optional<std::uint64_t> temp_free_bytes(const std::filesystem::path& path);

// Where recordings are kept aside: "kept-recordings" in the data folder (created 0700), which no reboot
// empties, unlike the temporary folder (Debian clears /tmp at boot). Empty when there is no data folder or it
// cannot be made: the files then stay beside where they lie.
std::filesystem::path kept_recordings_dir(App& app);

// A finished recording that could not be saved moves into `kept_dir` (beside where it lies when empty) as
// "morvane-kept-<pid>-<unix seconds of `at`>[-<n>]<suffix>": a name neither the start-up sweep nor the next
// recording (which truncates its own temporary name) touches, so the path the user is given still holds it.
// Answers where the file is now: its old path when that move failed too.
std::filesystem::path keep_unsaved_recording(const std::filesystem::path& file, const std::filesystem::path& kept_dir,
                                             Instant at, std::string_view suffix);

// A run that ended during a recording (killed, crashed, the machine off) leaves its temporary files under its
// own pid; ffmpeg finishes a video file whose input ends, so what they hold is the recording until then.
// Every such file directly in `dir` ("morvane-rec-<pid>...", a regular file, of a pid that is not a running
// copy of this program) is kept aside in `kept_dir` under keep_unsaved_recording's name, out of the sweep's
// reach; an empty one holds nothing and is removed. Answers the kept paths.
std::vector<std::filesystem::path> keep_recordings_of_ended_runs(const std::filesystem::path& dir,
                                                                 const std::filesystem::path& kept_dir, Instant at);

// Removes every file directly in `dir` whose name begins with the prefix and whose last modification lies
// more than an hour before `now`. Folders, other names and future times are left alone; a symlink is
// judged and removed as itself, never followed. A folder that is missing, not ours or not listable ends
// the sweep. Nothing is reported.
void sweep_stale_recordings(const std::filesystem::path& dir, std::chrono::system_clock::time_point now);
// At start-up, in the private folder of the system temporary folder: the recordings of ended runs kept
// aside in kept_recordings_dir (the user is told where, by a notification and the log), then the sweep, now.
void recover_and_sweep_recordings(App& app);

}  // namespace morvane
