// Message boxes and the open-file dialog (see GtkPlatform.h). A box's text is always passed
// as data: never as a format string, never as markup.
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/Translate.h"

namespace platform {

namespace {

struct ModalRun {
  GMainLoop* loop;
  int response;
  bool* open;  // cleared at the answer
};

// The answer hides the dialog at once: a box waiting for this one may show while this
// one's nested loop is still below it on the stack.
void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
  ModalRun* run = static_cast<ModalRun*>(data);
  run->response = response;
  if (run->open) *run->open = false;
  gtk_widget_hide(GTK_WIDGET(dialog));
  g_main_loop_quit(run->loop);
}

}  // namespace

int GtkDialogs::RunModal(GtkDialog* dialog, bool* open) {
  ModalRun run{g_main_loop_new(nullptr, FALSE), GTK_RESPONSE_NONE, open};
  const gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &run);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_widget_show_all(GTK_WIDGET(dialog));
  gtk_window_present(GTK_WINDOW(dialog));
  ui_->RunNested(run.loop);
  g_signal_handler_disconnect(dialog, handler);
  g_main_loop_unref(run.loop);
  return run.response;
}

void GtkDialogs::ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon,
                                bool owned) {
  // One box at a time: one asked for meanwhile (a posted task inside the open box's loop)
  // waits until the first is answered.
  while (box_open_ && !ui_->QuitRequested()) g_main_context_iteration(nullptr, TRUE);
  if (ui_->QuitRequested()) return;
  GtkWindow* parent = owned ? owner_->Window() : nullptr;
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                             icon == BoxIcon::kWarning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  box_open_ = true;
  RunModal(GTK_DIALOG(dialog), &box_open_);
  box_open_ = false;
  gtk_widget_destroy(dialog);
}

bool GtkDialogs::ChooseOpenFile(const OpenFileRequest& request, std::filesystem::path* chosen) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      request.title.c_str(), owner_->Window(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  for (const FileFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    gtk_file_filter_add_pattern(filter, CaseInsensitivePattern(f.pattern).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser owns it
  }
  std::error_code ec;
  if (!request.initial_folder.empty() &&
      std::filesystem::is_directory(request.initial_folder, ec)) {
    gtk_file_chooser_set_current_folder(chooser, request.initial_folder.c_str());
  }
  bool picked = false;
  if (RunModal(GTK_DIALOG(dialog), nullptr) == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
      *chosen = file;
      picked = true;
      g_free(file);
    }
  }
  gtk_widget_destroy(dialog);
  return picked;
}

}  // namespace platform
