#include "app/net/https.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace morvane {

namespace {

constexpr long kMaxRedirects = 5;

// libcurl's global setup must run once per process, however many threads fetch; std::call_once
// makes the first caller do it and the others wait for it.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_https(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

struct Sink {
  std::vector<std::uint8_t>* body;
  std::uint64_t max_bytes;
  bool over_limit = false;
};

// Appends each chunk to the response body. A chunk that would take the body past max_bytes is
// refused whole. For example, with a limit of 100 and 90 bytes held, a 20-byte chunk sets
// over_limit and nothing of it is kept.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body->size() + n > sink->max_bytes) {
    sink->over_limit = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  sink->body->insert(sink->body->end(), data, data + n);
  return n;
}

}  // namespace

HttpsResponse https_fetch(const HttpsRequest& request) {
  if (!is_https(request.url)) throw std::runtime_error("refused address " + request.url + ": only https is allowed");
  global_init_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("https client failed: curl_easy_init");
  CURL* c = curl.get();

  HttpsResponse response;
  Sink sink{&response.body, request.max_bytes};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for timeouts
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeout_ms);
  // Connecting gets at most 10 seconds within the overall timeout: 30000 ms gives 10000, while
  // 5000 ms gives 5000.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(request.timeout_ms, 10'000L));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Morvane/" MORVANE_VERSION);
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    // curl_slist_append hands back the list head, which for a non-empty list is the node the
    // pointer already owns. Releasing before reset keeps that list from being freed while still in
    // use. When the append fails, the old list stays owned and is freed as the throw unwinds.
    curl_slist* grown = curl_slist_append(headers.get(), (name + ": " + value).c_str());
    if (!grown) throw std::runtime_error("https client failed: out of memory");
    headers.release();
    headers.reset(grown);
  }
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    throw std::runtime_error("https client: unsupported method " + request.method);
  }

  const CURLcode code = curl_easy_perform(c);
  // Checked before the curl code, because the refused write surfaces as CURLE_WRITE_ERROR and
  // would otherwise hide the size cause.
  if (sink.over_limit)
    throw std::runtime_error("download of " + request.url + " refused: larger than " + std::to_string(request.max_bytes) + " bytes");
  if (code != CURLE_OK) {
    const std::string cause = error[0] ? error : curl_easy_strerror(code);
    // These codes arise when a redirect leads to a non-https address or goes past five hops.
    if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_TOO_MANY_REDIRECTS)
      throw std::runtime_error("request to " + request.url + " refused: " + cause + " (only https redirects are followed)");
    throw std::runtime_error("request to " + request.url + " failed: " + cause);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace morvane
