// File and message dialogs over the calling window: GtkFileChooserNative (a portal dialog where the desktop
// has one) and GtkMessageDialog. Each call is answered when the user closes its dialog. The arguments are
// read by platform/dialogs.hpp; what is here is only the showing.
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/save_names.hpp"
#include "platform/dialogs.hpp"
#include "platform/linux/shell_impl.hpp"

namespace morvane {

namespace {

// Each GtkFileFilter carries its position in request.filters under this key, stored as a
// pointer-sized integer, so on_chooser_response can map the filter the user left selected back to
// the request's filter list.
constexpr const char* kFilterIndexKey = "morvane-filter-index";

// stat follows symbolic links, so a link to a folder counts as a folder; any stat failure reads as
// false.
bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// "*.[pP][nN][gG]": GTK's patterns are case-sensitive, and files called SHOT.PNG are PNGs too.
std::string any_case_pattern(const std::string& extension) {
  // Example: extension "jpg" becomes "*.[jJ][pP][gG]". Glob characters are bracketed so they match
  // literally, so "a?" becomes "*.[aA][?]". Digits and other characters pass through unchanged.
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(c));
      pattern += static_cast<char>(g_ascii_toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// An unknown label gives nullptr, and the dialog then opens with no parent window.
GtkWindow* parent_of(GtkShell::Impl& shell, const std::string& label) {
  ShellWindow* w = shell.find(label);
  return w ? GTK_WINDOW(w->window) : nullptr;
}

// Takes ownership of a g_malloc'd string and frees it; a null name gives an empty string.
std::string take_filename(gchar* name) {
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

// A file dialog waiting for the user.
struct ChooserCall {
  // Shared, so the replace question can still answer after this ChooserCall has been freed.
  std::shared_ptr<Reply> reply;
  GtkFileChooserNative* chooser = nullptr;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  // Kept so the replace question opens over the same window as the file dialog.
  GtkWindow* parent = nullptr;
  FileDialogRequest request;
};

// The extension was added after the dialog's own overwrite question, so the question is asked here.
void confirm_replace(ChooserCall* call, const std::string& path) {
  const std::string name = take_filename(g_path_get_basename(path.c_str()));
  GtkWidget* dialog = gtk_message_dialog_new(call->parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                             "A file named “%s” already exists. Do you want to replace it?", name.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Replace File");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "Replacing it will overwrite its contents.");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
  // Cancel is the default, so pressing Enter does not overwrite the file.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  struct Pending {
    std::shared_ptr<Reply> reply;
    std::string path;
  };
  // The path and reply are copied because on_chooser_response frees the ChooserCall right after
  // this returns. The response handler deletes the copy.
  auto* pending = new Pending{call->reply, path};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer user) {
                     auto* p = static_cast<Pending*>(user);
                     // Only Replace answers with the path. Cancel, Escape or closing the window
                     // answers null.
                     if (response == GTK_RESPONSE_ACCEPT) p->reply->json(Json(p->path));
                     else p->reply->json(nullptr);
                     delete p;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   pending);
  gtk_widget_show(dialog);
}

void on_chooser_response(GtkNativeDialog* native, gint response, gpointer user) {
  // Takes back the ChooserCall that show_chooser released to the signal, and frees it on every
  // path when this returns.
  std::unique_ptr<ChooserCall> call(static_cast<ChooserCall*>(user));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  if (response != GTK_RESPONSE_ACCEPT) {
    call->reply->json(nullptr);
  } else if (call->request.multiple && call->action != GTK_FILE_CHOOSER_ACTION_SAVE) {
    Json paths = Json::array();
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n; n = n->next) paths.push_back(take_filename(static_cast<gchar*>(n->data)));
    g_slist_free(names);
    call->reply->json(paths);
  } else {
    const std::string chosen = take_filename(gtk_file_chooser_get_filename(chooser));
    if (chosen.empty()) {
      call->reply->json(nullptr);
    } else if (call->action != GTK_FILE_CHOOSER_ACTION_SAVE || call->request.filters.empty()) {
      call->reply->json(Json(chosen));
    } else {
      // Which filter the user left selected; a portal dialog may not say, then the first one counts.
      std::size_t index = 0;
      // A filter without the key reads as 0, so the first filter is used.
      if (GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser))
        index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(filter), kFilterIndexKey));
      // Clamped, so an index that does not fit the request also falls back to the first filter.
      if (index >= call->request.filters.size()) index = 0;
      std::vector<std::vector<std::string>> offered;
      for (const auto& f : call->request.filters) offered.push_back(f.extensions);
      const std::string path = add_missing_extension(chosen, call->request.filters[index].extensions, offered);
      // GTK's overwrite question only saw the typed name. It is asked again only if the extension
      // changed the name and the new file exists.
      if (path != chosen && exists(path)) {
        confirm_replace(call.get(), path);
      } else {
        call->reply->json(Json(path));
      }
    }
  }
  // Drops the reference that gtk_file_chooser_native_new handed to show_chooser.
  g_object_unref(native);
}

void show_chooser(GtkShell::Impl& shell, Invocation&& inv, GtkFileChooserAction action) {
  auto call = std::make_unique<ChooserCall>();
  // If reading the arguments throws, the unique_ptr frees the call and shown_on_main rejects the
  // request.
  call->request = read_file_dialog_request(action == GTK_FILE_CHOOSER_ACTION_SAVE ? kDialogSave : kDialogOpen, inv.args);
  // A request for a directory turns an open dialog into a folder picker; a save dialog is left as
  // it is.
  if (action == GTK_FILE_CHOOSER_ACTION_OPEN && call->request.directory) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  call->action = action;
  call->reply = inv.reply;
  call->parent = parent_of(shell, inv.window_label);
  const FileDialogRequest& request = call->request;

  const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  const std::string title = request.title.value_or(saving ? "Save File" : request.directory ? "Select Folder" : "Open File");
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), call->parent, action, saving ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (request.multiple && !saving) gtk_file_chooser_set_select_multiple(chooser, TRUE);

  for (std::size_t i = 0; i < request.filters.size(); ++i) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filters[i].name.c_str());
    for (const auto& ext : request.filters[i].extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    for (const auto& pattern : request.filters[i].patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    // The index is stored before the filter is added to the chooser.
    g_object_set_data(G_OBJECT(filter), kFilterIndexKey, GSIZE_TO_POINTER(i));
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }

  // A bare file name opens in the Pictures folder, where captures live, rather than wherever we were started.
  std::string folder;
  std::string name;
  if (request.default_path) {
    const std::string& path = *request.default_path;
    // With no slash the path is only a name, and the folder is left to the fallback below.
    if (path.find('/') == std::string::npos) {
      name = path;
    } else if (is_directory(path)) {
      folder = path;
    } else {
      // Otherwise the path is split into folder and name, even if neither exists.
      folder = take_filename(g_path_get_dirname(path.c_str()));
      name = take_filename(g_path_get_basename(path.c_str()));
    }
  }
  // Example: a default_path of "/gone/x.png" with /gone missing opens the Pictures folder, and a
  // save dialog still fills in "x.png".
  if (folder.empty() || !is_directory(folder)) {
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    // Falls back to home when Pictures is unset or not a directory.
    folder = pictures && is_directory(pictures) ? pictures : g_get_home_dir();
  }
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  if (!name.empty()) {
    if (saving) {
      // A save dialog always shows the name, whether or not the file exists.
      gtk_file_chooser_set_current_name(chooser, name.c_str());
    } else {
      const std::string full = take_filename(g_build_filename(folder.c_str(), name.c_str(), nullptr));
      // An open dialog preselects the file only if it exists in the chosen folder.
      if (exists(full)) gtk_file_chooser_set_filename(chooser, full.c_str());
    }
  }

  // From here on_chooser_response owns the call and frees it.
  g_signal_connect(native, "response", G_CALLBACK(on_chooser_response), call.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// Info, and any value outside the listed kinds, maps to GTK_MESSAGE_INFO.
GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::kWarning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::kError:
      return GTK_MESSAGE_ERROR;
    case MessageKind::kInfo:
      break;
  }
  return GTK_MESSAGE_INFO;
}

void show_message(GtkShell::Impl& shell, Invocation&& inv, bool confirm) {
  // Argument errors thrown here are rejected by shown_on_main before any dialog is created.
  const MessageDialogRequest request = read_message_dialog_request(confirm ? kDialogConfirm : kDialogMessage, inv.args);
  const GtkMessageType type = message_type(request.kind);

  GtkWidget* dialog = gtk_message_dialog_new(parent_of(shell, inv.window_label),
                                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", request.message.c_str());
  if (request.title) gtk_window_set_title(GTK_WINDOW(dialog), request.title->c_str());
  struct Pending {
    std::shared_ptr<Reply> reply;
    bool confirm;
  };
  auto* pending = new Pending{inv.reply, confirm};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer user) {
                     auto* p = static_cast<Pending*>(user);
                     // A confirm answers true only for OK; Cancel, Escape or closing the window
                     // answers false. A plain message always answers null.
                     if (p->confirm) p->reply->json(Json(response == GTK_RESPONSE_OK));
                     else p->reply->json(nullptr);
                     delete p;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   pending);
  gtk_widget_show(dialog);
}

// Dialogs are shown from the main thread; argument errors answer at once.
template <class Show>
GtkShell::PluginHandler shown_on_main(GtkShell::Impl* impl, Show show) {
  return [impl, show](Invocation&& inv) {
    // The reply is copied before inv is moved into show, so a rejection still reaches the caller.
    auto reply = inv.reply;
    impl->on_main([&] {
      try {
        show(*impl, std::move(inv));
      } catch (const std::exception& e) {
        // Only errors thrown before the dialog is shown end up here. Once it is shown, the
        // response handlers answer.
        reply->reject(e.what());
      }
    });
  };
}

}  // namespace

void GtkShell::register_dialog_plugin() {
  Impl* impl = impl_.get();
  // Open and save share show_chooser; the action decides the defaults, buttons and overwrite
  // handling.
  register_plugin_op(kDialogOpen, shown_on_main(impl, [](Impl& s, Invocation&& inv) { show_chooser(s, std::move(inv), GTK_FILE_CHOOSER_ACTION_OPEN); }));
  register_plugin_op(kDialogSave, shown_on_main(impl, [](Impl& s, Invocation&& inv) { show_chooser(s, std::move(inv), GTK_FILE_CHOOSER_ACTION_SAVE); }));
  // Message and confirm share show_message; the flag chooses the buttons and the shape of the
  // answer.
  register_plugin_op(kDialogMessage, shown_on_main(impl, [](Impl& s, Invocation&& inv) { show_message(s, std::move(inv), false); }));
  register_plugin_op(kDialogConfirm, shown_on_main(impl, [](Impl& s, Invocation&& inv) { show_message(s, std::move(inv), true); }));
}

}  // namespace morvane
