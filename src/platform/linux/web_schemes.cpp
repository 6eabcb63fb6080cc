// The two URI schemes of the web views: "morvane" serves the embedded pages, "ipc" carries page calls
// (docs/bridge.md). Both handlers run on the main thread; IPC replies are finished there too, through the
// shell's main queue.
#include <atomic>
#include <cstring>
#include <filesystem>

#include "platform/linux/reply_body.hpp"
#include "platform/linux/shell_impl.hpp"

namespace morvane {

namespace {

struct Header {
  const char* name;
  const char* value;
};

void finish(WebKitURISchemeRequest* request, guint status, const char* content_type, ReplyBody body,
            std::initializer_list<Header> headers) {
  const auto size = static_cast<gint64>(body.size());
  GInputStream* stream = reply_body_stream(std::move(body));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  // Setting the headers replaces all of them, the content type included: it goes in with the rest.
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", content_type);
  for (const Header& header : headers)
    if (*header.value) soup_message_headers_append(h, header.name, header.value);
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- who asks

// A scheme handler is told the web view, never the frame, so a frame of another origin inside one of our
// pages would pass a check of the view's address alone. What the request carries tells them apart: the
// Origin header, which WebKit sends with every CORS request (the pages call that way) and which no page can
// set, and the Referer, which a page may leave out but not forge.
const char* request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  return headers ? soup_message_headers_get_one(headers, name) : nullptr;
}

bool is_our_page(const char* uri) {
  const std::string_view origin = kAssetOrigin;
  return uri && std::strncmp(uri, origin.data(), origin.size()) == 0 && uri[origin.size()] == '/';
}

// A load from a view showing another origin's document, or one that tells it comes from elsewhere. Our
// documents' own loads send our origin or none (a navigation, an image, a classic script); a worker's may
// come without its view.
bool asked_from_elsewhere(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  const char* origin = request_header(request, "Origin");
  const char* referer = request_header(request, "Referer");
  return (page && !is_our_page(page)) || (origin && std::strcmp(origin, kAssetOrigin) != 0) ||
         (referer && !is_our_page(referer));
}

// ---- asset scheme

// The shell's policy on every page and asset; an empty policy sends no header.
Header policy_header(const GtkShell::Impl& shell) {
  return {"Content-Security-Policy", shell.options.content_security_policy.c_str()};
}

void finish_asset_text(const GtkShell::Impl& shell, WebKitURISchemeRequest* request, guint status,
                       const std::string& text) {
  finish(request, status, "text/plain; charset=utf-8", ReplyBody::text(text), {policy_header(shell)});
}

struct AssetJob {
  const GtkShell::Impl* shell = nullptr;
  const AssetServer* assets = nullptr;
  const EmbeddedAssetRecord* record = nullptr;
};

void unpack_asset(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<AssetJob*>(data);
  try {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(job->assets->read(*job->record));
    auto* body = new ReplyBody(ReplyBody::of(std::move(bytes)));
    g_task_return_pointer(task, body, [](gpointer p) { delete static_cast<ReplyBody*>(p); });
  } catch (const std::exception& e) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", e.what());
  }
}

void asset_unpacked(GObject*, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<WebKitURISchemeRequest*>(data);
  GError* error = nullptr;
  std::unique_ptr<ReplyBody> body(static_cast<ReplyBody*>(g_task_propagate_pointer(G_TASK(result), &error)));
  const auto* job = static_cast<const AssetJob*>(g_task_get_task_data(G_TASK(result)));
  if (!body) {
    finish_asset_text(*job->shell, request, 500, error ? error->message : "asset unreadable");
    g_clear_error(&error);
  } else {
    finish(request, 200, job->record->mime, std::move(*body), {policy_header(*job->shell)});
  }
  g_object_unref(request);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<GtkShell::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string_view origin = kAssetOrigin;
  const bool our_host =
      uri && std::strncmp(uri, origin.data(), origin.size()) == 0 && (uri[origin.size()] == '/' || !uri[origin.size()]);
  if (asked_from_elsewhere(request))
    return finish_asset_text(shell, request, 403, "the application's files are for its own pages");
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAssetRecord* record = our_host ? shell.assets.find(path ? path : "/") : nullptr;
  if (!record) {
    finish_asset_text(shell, request, 404, std::string("not found: ") + (path ? path : ""));
    return;
  }
  if (record->encoding == AssetEncoding::kStored) {
    // Stored files (the OCR engine and its data) are answered from the blob itself: no copy, no thread.
    const auto stored = shell.assets.stored(*record);
    ReplyBody body;
    body.add(nullptr, stored.data(), stored.size());
    finish(request, 200, record->mime, std::move(body), {policy_header(shell)});
    return;
  }
  // Unpacking runs off the main thread.
  GTask* task = g_task_new(nullptr, nullptr, asset_unpacked, g_object_ref(request));
  g_task_set_task_data(task, new AssetJob{&shell, &shell.assets, record}, [](gpointer p) { delete static_cast<AssetJob*>(p); });
  g_task_run_in_thread(task, unpack_asset);
  g_object_unref(task);
}

// ---- IPC scheme

constexpr Header kIpcCors = {"Access-Control-Allow-Origin", kAssetOrigin};
constexpr Header kNoStore = {"Cache-Control", "no-store"};
// The pages are another origin: without this they could not read the encoding header.
constexpr Header kExposeEncoding = {"Access-Control-Expose-Headers", kEncodingHeader};

// One page call's answer. It may be given on any thread, once; the request is finished on the main thread.
class IpcReply final : public Reply {
 public:
  IpcReply(std::shared_ptr<MainQueue> queue, WebKitURISchemeRequest* request)
      : queue_(std::move(queue)), request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~IpcReply() override {
    // A handler that dropped its call without answering must not leave the page waiting for ever.
    if (!answered_.load()) reject("the call ended without a reply");
  }

  // The text is made on the answering thread (a large one takes a while), off the main loop; should that
  // fail, the call is still unanswered and the caller's rejection gets through.
  void json(const Json& value) override {
    if (!answered_.load()) send_packed(200, "application/json", json_reply_body(value));
  }
  void bytes(SharedBytes data) override {
    if (!answered_.load()) send_packed(200, "application/octet-stream", ReplyBody::of(std::move(data)));
  }
  void reject(const std::string& text) override {
    if (!answered_.exchange(true)) send(500, "text/plain; charset=utf-8", ReplyBody::text(text));
  }

 private:
  // Large bodies go deflated when that pays (reply_body.hpp).
  void send_packed(guint status, const char* content_type, ReplyBody body) {
    std::optional<ReplyBody> packed;
    if (body.size() >= kDeflateFromBytes) packed = deflated_body(body);
    if (answered_.exchange(true)) return;
    if (packed) send(status, content_type, std::move(*packed), true);
    else send(status, content_type, std::move(body));
  }
  void send(guint status, const char* content_type, ReplyBody body, bool deflated = false) {
    WebKitURISchemeRequest* request = request_;
    queue_->post([request, status, content_type, deflated, body = std::move(body)]() mutable {
      if (deflated)
        finish(request, status, content_type, std::move(body),
               {kIpcCors, kNoStore, kExposeEncoding, {kEncodingHeader, "deflate"}});
      else
        finish(request, status, content_type, std::move(body), {kIpcCors, kNoStore, kExposeEncoding});
      g_object_unref(request);
    });
  }

  std::shared_ptr<MainQueue> queue_;
  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

void finish_ipc_text(WebKitURISchemeRequest* request, guint status, const std::string& text) {
  finish(request, status, "text/plain; charset=utf-8", ReplyBody::text(text), {kIpcCors, kNoStore});
}

struct PendingBody {
  GtkShell::Impl* shell = nullptr;
  WebKitURISchemeRequest* request = nullptr;
  std::string label;
  std::string command;
};

void deliver(PendingBody& call, const char* data, std::size_t size) {
  auto reply = std::make_shared<IpcReply>(call.shell->queue, call.request);
  Json args = size == 0 ? Json::object() : Json::parse(data, data + size, nullptr, false);
  if (args.is_discarded()) return reply->reject("invalid request body: not JSON");
  if (!args.is_object()) return reply->reject("invalid request body: the arguments must be a JSON object");
  call.shell->deliver(Invocation{std::move(call.command), std::move(args), std::move(call.label), std::move(reply)});
}

void body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingBody> call(static_cast<PendingBody*>(data));
  GError* error = nullptr;
  const gssize n = g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
  if (n < 0) {
    finish_ipc_text(call->request, 400, std::string("request body unreadable: ") + (error ? error->message : "?"));
    g_clear_error(&error);
  } else {
    auto* memory = G_MEMORY_OUTPUT_STREAM(source);
    deliver(*call, static_cast<const char*>(g_memory_output_stream_get_data(memory)),
            g_memory_output_stream_get_data_size(memory));
  }
  g_object_unref(call->request);
  g_object_unref(source);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<GtkShell::Impl*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::strcmp(method, "OPTIONS") == 0) {
    finish(request, 204, "text/plain", ReplyBody{},
           {kIpcCors, {"Access-Control-Allow-Methods", "POST"}, {"Access-Control-Allow-Headers", "Content-Type"}});
    return;
  }
  // The caller is the web view the request came from; only our windows showing our own pages may call,
  // and only from a document of our own origin in them (a frame of another origin sends its own).
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  ShellWindow* window = view ? shell.find(view) : nullptr;
  const char* origin = request_header(request, "Origin");
  if (!window || !is_our_page(webkit_web_view_get_uri(view)) || !origin || std::strcmp(origin, kAssetOrigin) != 0)
    return finish_ipc_text(request, 403, "calls are accepted only from the application's own pages");
  if (!method || std::strcmp(method, "POST") != 0) return finish_ipc_text(request, 405, "page calls are POST requests");

  const char* path = webkit_uri_scheme_request_get_path(request);
  auto name = percent_decode(path && *path == '/' ? path + 1 : (path ? path : ""));
  if (!name) return finish_ipc_text(request, 400, "malformed command name");

  auto* call = new PendingBody{&shell, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), window->label, std::move(*name)};
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) {
    deliver(*call, nullptr, 0);
    g_object_unref(call->request);
    delete call;
    return;
  }
  GOutputStream* memory = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(
      memory, body,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, body_read, call);
  g_object_unref(body);
}

// The folder of the web process extension: "web-extensions" beside the executable (a build tree), else the
// installed copy's folder under the prefix, found from the executable's folder so the prefix may move;
// without the extension the pages use the bridge alone.
std::optional<std::string> web_extension_dir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  for (const std::filesystem::path& dir :
       {exe.parent_path() / "web-extensions", exe.parent_path() / MORVANE_EXTENSION_DIR_FROM_BIN}) {
    if (std::filesystem::is_regular_file(dir / kWebExtensionFile, ec)) return dir.lexically_normal().string();
  }
  return std::nullopt;
}

}  // namespace

WebKitWebContext* create_web_context(GtkShell::Impl& shell) {
  WebKitWebsiteDataManager* data = nullptr;
  if (shell.options.website_data_dir) {
    const std::string base = shell.options.website_data_dir->string();
    const std::string cache =
        (shell.options.website_cache_dir ? *shell.options.website_cache_dir : *shell.options.website_data_dir / "cache")
            .string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Every page is local: no page cache beyond what one document needs.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(context, kAssetScheme, on_asset_request, &shell, nullptr);
  webkit_web_context_register_uri_scheme(context, kIpcScheme, on_ipc_request, &shell, nullptr);
  if (auto dir = web_extension_dir()) {
    webkit_web_context_set_web_extensions_directory(context, dir->c_str());
    shell.web_extension = true;
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAssetScheme, kIpcScheme}) {
    // Secure: the pages are a secure context (crypto.randomUUID); CORS-enabled: module scripts and fetch.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  return context;
}

}  // namespace morvane
