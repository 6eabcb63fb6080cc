// The update client against a loopback HTTPS server: a signed offer replaces a scratch executable; every
// refusal leaves it exactly as it was.
#include "app/net/updater.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/app.hpp"
#include "app/net/updater_plugin.hpp"
#include "fake_platform.hpp"
#include "https_test_server.hpp"
#include "minisign_keys.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using test::HttpsTestServer;
using test::MinisignKeys;

// The table expects numeric comparison per component (10 beats 9), missing components counted as
// zero ("1.0" equals "1.0.0") and a leading "v" ignored. A prerelease ranks below its release,
// numeric prerelease parts compare as numbers (2 before 10) and below alphanumeric ones, and
// anything after "+" is ignored.
TEST(CompareVersions, Table) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {
      {"0.14.1", "0.14.1", 0},  {"0.15.0", "0.14.1", 1},      {"0.14.10", "0.14.9", 1},        {"1.0", "1.0.0", 0},
      {"v0.14.2", "0.14.1", 1}, {"0.14.1", "1.0.0", -1},      {"1.0.0-beta", "1.0.0", -1},     {"1.0.0-beta.2", "1.0.0-beta.10", -1},
      {"1.0.0-2", "1.0.0-alpha", -1}, {"1.0.0+build5", "1.0.0", 0}, {"0.14.1", "0.14.1-rc.1", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
  // Empty strings, non-numbers, empty components and a leading "-" must throw, not compare as
  // zero.
  for (const char* bad : {"", "abc", "1..2", "1.x", "-1"}) EXPECT_THROW(compare_versions(bad, "1.0"), std::runtime_error) << bad;
}

// The release tests measure offers against current version 0.14.1 and platform linux-x86_64.
UpdaterConfig base_config() {
  UpdaterConfig c;
  c.endpoint = "https://example.invalid";
  c.public_key = "key";
  c.current_version = "0.14.1";
  c.platform = "linux-x86_64";
  return c;
}

TEST(ParseRelease, OffersOnlyANewerVersionWithThisPlatformsBuild) {
  const Json build = {{"url", "https://dl/morvane"}, {"signature", "c2ln"}};
  const Json newer = {{"version", "v0.15.0"}, {"notes", "Faster saves"}, {"pub_date", "2026-12-01T10:00:00Z"}, {"platforms", {{"linux-x86_64", build}}}};
  // The offer reports the version without its leading "v", and carries the current version so a
  // page can show both.
  const auto offer = parse_release(newer, base_config());
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, "0.15.0");
  EXPECT_EQ(offer->current_version, "0.14.1");
  EXPECT_EQ(offer->notes, "Faster saves");
  EXPECT_EQ(offer->date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(offer->url, "https://dl/morvane");

  // Equal, older, or a prerelease of the current version (which ranks below it) give an empty
  // optional, not an error.
  for (const char* v : {"0.14.1", "0.14.0", "0.14.1-rc.1"}) {
    Json same = newer;
    same["version"] = v;
    EXPECT_FALSE(parse_release(same, base_config())) << v;
  }
  struct Bad {
    const char* name;
    Json release;
    const char* error;
  };
  // A malformed description throws, and the message names the missing piece; a build without a
  // signature is refused even when it has a url.
  const Bad bad[] = {
      {"no version", Json{{"platforms", {{"linux-x86_64", build}}}}, "no \"version\""},
      {"no platforms", Json{{"version", "0.15.0"}}, "no \"platforms\""},
      {"another platform only", Json{{"version", "0.15.0"}, {"platforms", {{"windows-x86_64", build}}}}, "no build for linux-x86_64"},
      {"no signature", Json{{"version", "0.15.0"}, {"platforms", {{"linux-x86_64", {{"url", "https://dl/m"}}}}}}, "no url or signature"},
      {"not an object", Json::array(), "not a JSON object"},
  };
  for (const Bad& b : bad) {
    try {
      parse_release(b.release, base_config());
      ADD_FAILURE() << b.name << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(b.error), std::string::npos) << b.name << ": " << e.what();
    }
  }
}

std::string read_all(const fs::path& p) {
  // Binary mode, so builds are compared byte for byte.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets its own temporary folder, an HTTPS server that serves routes the test sets, and
// an App with two task threads. A 0755 scratch executable holds kOldBuild, and a private dpkg info
// folder is used. The updater plugin is registered against the scratch path, the server's CA file
// and that folder, so it replaces the scratch file and reads package lists only from there.
class UpdaterServerTest : public ::testing::Test {
 protected:
  UpdaterServerTest()
      : folder_(make_folder()), server_(folder_), tasks_(2), app_(fake_.platform(), tasks_, {"morvane"}, config()) {
    scratch_ = folder_ / "bin" / "morvane";
    fs::create_directories(scratch_.parent_path());
    std::ofstream(scratch_, std::ios::binary) << kOldBuild;
    fs::permissions(scratch_, fs::perms(0755));
    fs::create_directories(dpkg_info_);
    register_updater_plugin(app_, scratch_, server_.ca_file(), dpkg_info_);
  }
  ~UpdaterServerTest() override {
    // The read-only folder some tests leave behind must get its write bit back, or remove_all
    // cannot delete the files in it. The error_code keeps a failing cleanup from throwing out of a
    // destructor.
    std::error_code ec;
    fs::permissions(scratch_.parent_path(), fs::perms(0755), ec);
    fs::remove_all(folder_, ec);
  }

  static fs::path make_folder() {
    // mkdtemp fills in the XXXXXX in this array in place, which is why it is a writable array and
    // not a literal.
    char name[] = "/tmp/morvane-updater-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
    return name;
  }
  // Called from the member initializer list when app_ is built; this works only because server_
  // and keys_ are declared, and so built, before app_.
  AppConfig config() {
    AppConfig c;
    c.update_endpoint = server_.base_url();
    c.update_public_key = keys_.public_key_text();
    return c;
  }

  // Serves a release description offering `version`, whose build is `build` at /dl/morvane.
  void offer(const std::string& version, const std::string& build, const std::string& signature, const std::string& url = "") {
    // The build is listed under current_platform() so the updater finds it. The signature is the
    // whole .minisig text base64-encoded, and an empty url means /dl/morvane on this server.
    const Json release = {{"version", version},
                          {"notes", "Line one\n<b>two</b>"},
                          {"pub_date", "2026-12-01T10:00:00Z"},
                          {"platforms", {{current_platform(), {{"url", url.empty() ? server_.base_url() + "/dl/morvane" : url}, {"signature", base64_encode(std::vector<std::uint8_t>(signature.begin(), signature.end()))}}}}}};
    // A later route for the same path takes over, which the refusal cases use to swap the download
    // after offer.
    server_.route("/api/update", {200, release.dump()});
    server_.route("/dl/morvane", {200, build});
  }

  // The .minisig of a build released as `version` under the file name "morvane", as the release is signed.
  std::string signed_for(const std::string& build, const std::string& version = "0.15.0") const {
    // The trusted comment names the file "morvane" and the version, which the install checks
    // against the offered version and the download's file name.
    return keys_.sign(build, true, "timestamp:1765800000\tfile:morvane\tversion:" + version);
  }

  // Calls a plugin operation the way a page does and waits for its one reply.
  std::pair<std::optional<Json>, std::optional<std::string>> call(const std::string& name, Json args = Json::object()) {
    // The reply is awaited for up to 60 seconds.
    auto reply = fake_.shell.invoke(name, std::move(args), "settings");
    // A timeout comes back as a rejection, so a test fails with a message instead of reading an
    // empty value.
    if (!reply->wait(60'000)) return {std::nullopt, std::string("no reply")};
    return {reply->json_value(), reply->rejection()};
  }

  // Checks content and mode, and that no temporary file was left next to the executable.
  void expect_untouched() {
    EXPECT_EQ(read_all(scratch_), kOldBuild);
    EXPECT_EQ(fs::status(scratch_).permissions() & fs::perms::all, fs::perms(0755));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(scratch_.parent_path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"morvane"}) << "leftover files beside the executable";
  }

  static constexpr const char* kOldBuild = "#!/bin/sh\necho old build\n";
  static constexpr const char* kNewBuild = "#!/bin/sh\necho new build 0.15.0\n";

  // Members are built in this order, so dpkg_info_ can use folder_ and app_ can use server_ and
  // keys_; reordering these declarations would break the constructor.
  fs::path folder_;
  fs::path dpkg_info_ = folder_ / "dpkg-info";
  HttpsTestServer server_;
  MinisignKeys keys_;
  fake::FakePlatform fake_;
  TaskPool tasks_;
  App app_;
  fs::path scratch_;
};

// Check reports the offer in camelCase keys, install answers null, and the file keeps its 0755
// mode with no extra file beside it.
TEST_F(UpdaterServerTest, ASignedNewerBuildReplacesTheExecutable) {
  offer("0.15.0", kNewBuild, signed_for(kNewBuild));
  auto [checked, check_error] = call("plugin:updater|check");
  ASSERT_FALSE(check_error) << *check_error;
  EXPECT_EQ(*checked, (Json{{"version", "0.15.0"}, {"currentVersion", "0.14.1"}, {"notes", "Line one\n<b>two</b>"}, {"date", "2026-12-01T10:00:00Z"}}));
  EXPECT_EQ(server_.requests().at(0).path, "/api/update");

  auto [installed, install_error] = call("plugin:updater|download_and_install", {{"version", "0.15.0"}});
  ASSERT_FALSE(install_error) << *install_error;
  EXPECT_EQ(*installed, Json(nullptr));
  EXPECT_EQ(read_all(scratch_), kNewBuild);
  EXPECT_EQ(fs::status(scratch_).permissions() & fs::perms::all, fs::perms(0755));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(scratch_.parent_path())) ++files;
  EXPECT_EQ(files, 1u);
  // The offer is used up: a second install needs a new check.
  EXPECT_TRUE(call("plugin:updater|download_and_install", {{"version", "0.15.0"}}).second);
}

// Each case changes what the server offers, then checks and installs. The check must still offer
// 0.15.0, so every refusal comes from the install. The error must hold the fragment, and the
// scratch file must end up untouched.
TEST_F(UpdaterServerTest, RefusalsLeaveTheExecutableAsItWas) {
  const MinisignKeys stranger;
  struct Case {
    const char* name;
    std::function<void()> serve;
    const char* error;
  };
  const Case cases[] = {
      {"a signature by another key", [&] { offer("0.15.0", kNewBuild, stranger.sign(kNewBuild)); }, "another key"},
      {"a signature of other bytes", [&] { offer("0.15.0", kNewBuild, keys_.sign("#!/bin/sh\necho something else\n")); }, "does not match"},
      {"a truncated download",
       [&] {
         offer("0.15.0", kNewBuild, signed_for(kNewBuild));
         // Serves only the first 12 bytes of the build.
         server_.route("/dl/morvane", {200, std::string(kNewBuild).substr(0, 12), {}, 4096});
       },
       "failed"},
      {"a redirect to plain http",
       [&] {
         offer("0.15.0", kNewBuild, signed_for(kNewBuild));
         server_.route("/dl/morvane", {302, "", {{"Location", server_.http_url("/dl/plain")}}});
       },
       "refused"},
      {"a plain http download address", [&] { offer("0.15.0", kNewBuild, signed_for(kNewBuild), server_.http_url("/dl/morvane")); }, "only https"},
      // An endpoint taken over offers an older signed build as new: its trusted comment says what it is.
      {"an older build offered as new", [&] { offer("0.15.0", kNewBuild, signed_for(kNewBuild, "0.13.0")); },
       "signature is for version 0.13.0, not the offered 0.15.0"},
      {"a signature naming no version",
       [&] { offer("0.15.0", kNewBuild, keys_.sign(kNewBuild, true, "timestamp:1765800000\tfile:morvane")); },
       "names no version"},
      {"a build signed under another file name",
       [&] { offer("0.15.0", kNewBuild, keys_.sign(kNewBuild, true, "version:0.15.0\tfile:morvane-debug")); },
       "for the file \"morvane-debug\""},
      {"a missing download", [&] {
         offer("0.15.0", kNewBuild, signed_for(kNewBuild));
         server_.route("/dl/morvane", {404, "gone"});
       }, "answered 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    auto [checked, check_error] = call("plugin:updater|check");
    ASSERT_FALSE(check_error) << *check_error;
    // The offer has to stand before the install, or a failure would not show that the install
    // itself refused.
    ASSERT_EQ(checked->at("version"), "0.15.0");
    auto [installed, error] = call("plugin:updater|download_and_install", {{"version", "0.15.0"}});
    ASSERT_TRUE(error) << "installed";
    EXPECT_NE(error->find(c.error), std::string::npos) << *error;
    expect_untouched();
  }
}

// Comment parts may be split by tabs or spaces, and a "v" before the version is dropped. The file
// name is the url's last path segment without its query, here "morvane". A missing file gives the
// empty name in the message, and "myversion:" does not count as a version. A version that matches
// the offer is still refused when it is not newer than current_version 0.14.1. An empty expected
// error means the comment is accepted.
TEST(CheckSignedRelease, TheTrustedCommentMustNameTheOfferedNewerVersionAndItsFile) {
  UpdateOffer offer;
  offer.version = "0.15.0";
  offer.current_version = "0.14.1";
  offer.url = "https://updates.example/dl/morvane?arch=x86_64";
  struct Case {
    const char* comment;
    std::string version;  // offered
    const char* error;    // empty: accepted
  };
  const Case cases[] = {
      {"timestamp:1765800000\tfile:morvane\tversion:0.15.0", "0.15.0", ""},
      {"version:v0.15.0 file:morvane", "0.15.0", ""},
      {"file:morvane", "0.15.0", "signature names no version: refused"},
      {"version:0.15.0", "0.15.0", "signature is for the file \"\", not \"morvane\": refused"},
      {"version:0.15.1\tfile:morvane", "0.15.0", "signature is for version 0.15.1, not the offered 0.15.0: refused"},
      {"version:0.14.1\tfile:morvane", "0.14.1", "signed version 0.14.1 is not newer than 0.14.1: refused"},
      {"version:0.14.0-rc.1\tfile:morvane", "0.14.0-rc.1", "signed version 0.14.0-rc.1 is not newer than 0.14.1: refused"},
      {"myversion:0.15.0\tfile:morvane", "0.15.0", "signature names no version: refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    offer.version = c.version;
    std::string error;
    try {
      // Exceptions are caught here so an accepted comment leaves error empty and every case gets
      // compared.
      check_signed_release(c.comment, offer);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
  }
}

// A release at the current version gives a null check result. After that, no install is allowed,
// not even for a version the page names, and the build is never fetched.
TEST_F(UpdaterServerTest, NothingNewerIsNoOfferAndCannotBeInstalled) {
  offer("0.14.1", kNewBuild, signed_for(kNewBuild));
  auto [checked, error] = call("plugin:updater|check");
  ASSERT_FALSE(error) << *error;
  EXPECT_EQ(*checked, Json(nullptr));
  auto [installed, install_error] = call("plugin:updater|download_and_install", {{"version", "0.14.1"}});
  ASSERT_TRUE(install_error);
  EXPECT_NE(install_error->find("was offered"), std::string::npos) << *install_error;
  // Not even a newer version named by the page: only what the check offered.
  EXPECT_TRUE(call("plugin:updater|download_and_install", {{"version", "9.9.9"}}).second);
  for (const auto& r : server_.requests()) EXPECT_NE(r.path, "/dl/morvane");
  expect_untouched();
}

TEST_F(UpdaterServerTest, TheCheckRefusesAPlainHttpRedirect) {
  // Even the release check itself must not follow a redirect to plain http.
  server_.route("/api/update", {301, "", {{"Location", server_.http_url("/api/update")}}});
  auto [checked, error] = call("plugin:updater|check");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("refused"), std::string::npos) << *error;
}

// A packaged copy is the package manager's to update even when the user may write it (root): the check
// says so and an install is refused before anything is downloaded.
TEST_F(UpdaterServerTest, APackagedCopyIsLeftToThePackageManager) {
  // A list in the dpkg format (root, folder, file) naming the scratch executable marks it as
  // installed by a package.
  std::ofstream(dpkg_info_ / "morvane.list") << "/.\n" << scratch_.parent_path().string() << "\n" << scratch_.string() << "\n";
  offer("0.15.0", kNewBuild, signed_for(kNewBuild));
  auto [checked, check_error] = call("plugin:updater|check");
  ASSERT_FALSE(check_error) << *check_error;
  // The check still succeeds and reports the manager, so a page can tell the user instead of
  // offering an install.
  EXPECT_EQ(checked->value("managedBy", ""), "apt") << checked->dump();
  auto [installed, error] = call("plugin:updater|download_and_install", {{"version", "0.15.0"}});
  ASSERT_TRUE(error) << "installed";
  EXPECT_NE(error->find("package manager (apt)"), std::string::npos) << *error;
  for (const auto& r : server_.requests()) EXPECT_NE(r.path, "/dl/morvane");
  expect_untouched();
}

TEST(PackageManagerOf, FindsOnlyTheExecutableInOurPackagesList) {
  char name[] = "/tmp/morvane-dpkg-XXXXXX";
  ASSERT_TRUE(mkdtemp(name));
  const fs::path root = name, info = root / "info", exe = root / "bin" / "morvane";
  fs::create_directories(info);
  fs::create_directories(exe.parent_path());
  std::ofstream(exe) << "x";
  fs::create_symlink(exe, root / "link-to-morvane");
  struct Case {
    const char* list_name;
    std::string listed;
    fs::path asked;
    bool managed;
  };
  const Case cases[] = {
      {"morvane.list", exe.string(), exe, true},
      {"morvane:amd64.list", exe.string(), exe, true},
      {"morvane.list", exe.string(), root / "link-to-morvane", true},  // the path the process was started by
      {"morvane.list", (root / "bin" / "other").string(), exe, false},
      {"othertool.list", exe.string(), exe, false},  // another package's list does not make it ours
      {"morvane.md5sums", exe.string(), exe, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list_name) + " lists " + c.listed + ", asked " + c.asked.string());
    // The folder is emptied for each case so only that case's list is present.
    fs::remove_all(info);
    fs::create_directories(info);
    std::ofstream(info / c.list_name) << "/.\n" << c.listed << "\n";
    EXPECT_EQ(package_manager_of(c.asked, info).has_value(), c.managed);
  }
  EXPECT_FALSE(package_manager_of(exe, root / "no-such-folder").has_value());
  fs::remove_all(root);
}

TEST_F(UpdaterServerTest, AFileTheUserMayNotWriteIsLeftToThePackageManager) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  offer("0.15.0", kNewBuild, signed_for(kNewBuild));
  ASSERT_FALSE(call("plugin:updater|check").second);
  // With the folder read-only, nothing can be created beside the executable, and the install must
  // refuse with a pointer to the package manager.
  fs::permissions(scratch_.parent_path(), fs::perms(0555));
  auto [installed, error] = call("plugin:updater|download_and_install", {{"version", "0.15.0"}});
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("package manager"), std::string::npos) << *error;
  // Write access is given back before the checks so the folder can be read as it was and removed
  // later.
  fs::permissions(scratch_.parent_path(), fs::perms(0755));
  expect_untouched();
}

// Root may write any file, so CI (which runs as root) sees the refusal from a child that drops to nobody;
// a user run makes the folder read-only instead.
TEST(ReplaceExecutable, AFileTheUserMayNotWriteIsLeftToThePackageManagerAlsoUnderRoot) {
  char name[] = "/tmp/morvane-replace-XXXXXX";
  ASSERT_TRUE(mkdtemp(name));
  const fs::path folder = name;
  const fs::path target = folder / "bin" / "morvane";
  fs::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << "old build";
  fs::permissions(folder, fs::perms(0755));
  fs::permissions(target, fs::perms(0755));
  const bool root = geteuid() == 0;
  // As root the folder stays writable; the child's switch to nobody is what takes away write
  // access there.
  if (!root) fs::permissions(target.parent_path(), fs::perms(0555));

  // The child reports its outcome as text through this pipe, since expectations raised in a forked
  // child never reach the parent's test result.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    std::string message = "replaced";
    // Groups are dropped and the gid set before setuid, because once the uid is no longer root
    // these calls are no longer allowed.
    if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      message = "could not become nobody";
    } else {
      const std::string build = "new build";
      try {
        replace_executable(target, std::span(reinterpret_cast<const std::uint8_t*>(build.data()), build.size()));
      } catch (const std::exception& e) {
        message = e.what();
      }
    }
    (void)!::write(out[1], message.data(), message.size());
    // _exit leaves the forked copy without running the parent's exit handlers or test teardown.
    _exit(0);
  }
  ::close(out[1]);
  std::string message;
  char chunk[512];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) message.append(chunk, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Write access comes back before the folder is listed and removed.
  fs::permissions(target.parent_path(), fs::perms(0755));

  EXPECT_NE(message.find("package manager"), std::string::npos) << message;
  EXPECT_EQ(read_all(target), "old build");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(target.parent_path())) ++files;
  EXPECT_EQ(files, 1u) << "leftover files beside the executable";
  fs::remove_all(folder);
}

TEST(UpdaterPlugin, RefusesWhileNotConfigured) {
  fake::FakePlatform fake;
  TaskPool tasks(1);
  App app(fake.platform(), tasks, {"morvane"}, AppConfig{});
  // This form of the call is given no CA file or dpkg folder, since the check must refuse before
  // using them.
  register_updater_plugin(app, "/nonexistent/morvane");
  auto reply = fake.shell.invoke("plugin:updater|check", Json::object(), "main");
  ASSERT_TRUE(reply->wait());
  ASSERT_TRUE(reply->rejection());
  // Without an endpoint and key in AppConfig the check is rejected with this exact message.
  EXPECT_EQ(*reply->rejection(), "updater not configured: no update endpoint or public key");
}

}  // namespace
}  // namespace morvane
