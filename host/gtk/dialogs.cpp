/*
 * Builds GTK's file choosers and message boxes from a DialogRequest, waits in a nested loop for
 * the user, and turns the response into a DialogAnswer. run_dialog picks the branch by kind:
 * messages go one way, while open, save and folder share one function in which saving has its own
 * loop. The answer is marked as not cancelled only once there is a path or a button to give back,
 * so closing a dialog leaves it as constructed. What the answer needs is copied out before the
 * dialog is destroyed.
 */
#include "host/gtk/dialogs.hpp"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace delva::host::gtk {

// Leading dots and stars are dropped first, so "mp3", ".mp3" and "*.mp3" all give "*.[mM][pP]3".
std::string case_insensitive_pattern(std::string_view extension) {
    while (!extension.empty() && (extension.front() == '.' || extension.front() == '*')) extension.remove_prefix(1);
    // Nothing is left of "", "*" or "*.*". A bare "*." would match only names that end in a dot,
    // so the answer is the pattern for every file.
    if (extension.empty()) return "*";
    std::string out = "*.";
    for (char c : extension) {
        // isalpha is undefined for negative values, which the bytes of a UTF-8 name can be as
        // plain char.
        auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            out += '[';
            out += static_cast<char>(std::tolower(u));
            out += static_cast<char>(std::toupper(u));
            out += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // Inside brackets a wildcard stands for itself: "a?" becomes "*.[aA][?]".
            out += '[';
            out += c;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Button labels are mnemonic texts in GTK: a label's own underscores must stay visible.
std::string literal_label(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Doubled, an underscore is drawn once and marks no shortcut: "save_as" is passed as
        // "save__as".
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

// An existing directory becomes the start folder, an existing file is selected, and for a file
// that does not exist only its directory is opened. With "/home/u/new.xml" and Save, the chooser
// starts in /home/u with "new.xml" already typed.
void set_default_path(GtkFileChooser* chooser, DialogKind kind, const std::string& path) {
    if (path.empty()) return;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    gchar* dir = g_path_get_dirname(path.c_str());
    gchar* base = g_path_get_basename(path.c_str());
    // The directory of a bare name is ".", which always exists. The check for an absolute path
    // keeps the working directory from becoming the start folder by accident.
    bool has_dir = g_path_is_absolute(path.c_str()) && g_file_test(dir, G_FILE_TEST_IS_DIR);
    if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && g_path_is_absolute(path.c_str())) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    } else if (has_dir) {
        gtk_file_chooser_set_current_folder(chooser, dir);
    }
    // Only a save chooser has a name field. A bare name such as "new.xml" reaches this line too
    // and is filled in without a folder.
    if (kind == DialogKind::Save && base != nullptr && std::string_view(base) != "." &&
        std::string_view(base) != "/") {
        gtk_file_chooser_set_current_name(chooser, base);
    }
    g_free(dir);
    g_free(base);
}

// The first "%s" of a (translated) text replaced by a name.
std::string with_name(std::string text, std::string_view name) {
    // A text without the placeholder is returned unchanged. The name goes in as plain text, so a
    // percent sign in it has no effect.
    auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, name);
    return text;
}

// Asks in GTK's own words (and its translation for the system's language) whether the file may
// be replaced.
bool confirm_overwrite(GtkWindow* parent, const std::string& path) {
    gchar* base = g_path_get_basename(path.c_str());
    gchar* dir = g_path_get_dirname(path.c_str());
    // Only the last part of the directory is shown: for "/home/u/docs/a.xml" the folder is "docs".
    gchar* folder = g_path_get_basename(dir);
    // The English text is the lookup key in GTK's catalogue, so the curly quotes and the double
    // space must stay exactly as they are. Without a match g_dgettext returns the English text.
    std::string primary = with_name(g_dgettext("gtk30", "A file named “%s” already exists.  Do you want to replace it?"), base);
    std::string secondary =
        with_name(g_dgettext("gtk30", "The file already exists in “%s”.  Replacing it will overwrite its contents."), folder);
    // "%s": the texts carry file names, shown as text and never as a format.
    GtkWidget* ask = gtk_message_dialog_new(parent,
                                            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", primary.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(ask), "%s", secondary.c_str());
    gtk_dialog_add_button(GTK_DIALOG(ask), g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(ask), g_dgettext("gtk30", "_Replace"), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_ACCEPT);
    // Cancel, Escape and closing the box give other responses, and all of them mean that the file
    // is kept.
    bool replace = gtk_dialog_run(GTK_DIALOG(ask)) == GTK_RESPONSE_ACCEPT;
    gtk_widget_destroy(ask);
    g_free(folder);
    g_free(dir);
    g_free(base);
    return replace;
}

DialogAnswer run_file_dialog(GtkWindow* parent, const DialogRequest& request) {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = "_Open";
    const char* fallback_title = "Open File";
    if (request.kind == DialogKind::Save) {
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
        accept = "_Save";
        fallback_title = "Save File";
    } else if (request.kind == DialogKind::Folder) {
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        accept = "_Select";
        fallback_title = "Select Folder";
    }
    const char* title = request.title.empty() ? fallback_title : request.title.c_str();
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title, parent, action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Remembers which FileFilter each GTK filter was made from, so that the save branch can tell
    // which row the user picked. The pointers refer into request.filters, which must stay
    // unchanged while the dialog runs.
    std::vector<std::pair<GtkFileFilter*, const FileFilter*>> filter_rows;
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // The chooser's own overwrite question would judge the name as typed, not the name the
    // extension completes; the save loop below asks about the completed name instead.
    if (request.kind == DialogKind::Save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    // GTK does not allow a multiple selection in save mode.
    if (request.kind != DialogKind::Save) gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    if (request.kind != DialogKind::Folder) {
        for (const FileFilter& f : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const std::string& ext : f.extensions) {
                gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
            }
            // A GTK filter without a rule matches nothing, so a row without extensions is made to
            // match every file.
            if (f.extensions.empty()) gtk_file_filter_add_pattern(filter, "*");
            filter_rows.emplace_back(filter, &f);
            gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
        }
    }
    set_default_path(chooser, request.kind, request.default_path);

    DialogAnswer answer;
    if (request.kind == DialogKind::Save) {
        // Each "continue" shows the same chooser again, with its folder and name as the user left
        // them. A response other than accept ends the loop with the answer untouched.
        while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            gchar* typed = gtk_file_chooser_get_filename(chooser);
            if (typed == nullptr) continue;
            GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
            // The first row stands in when the chosen filter is not found in the list. Without
            // filters the row is null.
            const FileFilter* row = filter_rows.empty() ? nullptr : filter_rows.front().second;
            for (const auto& [widget, f] : filter_rows) {
                if (widget == chosen) row = f;
            }
            std::string path = complete_save_name(typed, row);
            g_free(typed);
            // Saying no leads back to the chooser for another name and does not cancel the save.
            // The chooser is the question's parent, so the question stays above it.
            if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && !confirm_overwrite(GTK_WINDOW(dialog), path)) continue;
            answer.paths = {path};
            answer.cancelled = false;
            break;
        }
        gtk_widget_destroy(dialog);
        return answer;
    }
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        for (GSList* l = names; l != nullptr; l = l->next) {
            answer.paths.emplace_back(static_cast<const char*>(l->data));
        }
        // The list and its strings belong to the caller, and the paths have been copied by now.
        g_slist_free_full(names, g_free);
        // Accepting without a local file counts as cancelled.
        answer.cancelled = answer.paths.empty();
    }
    gtk_widget_destroy(dialog);
    return answer;
}

// A button's index serves as its response id. GTK's own responses, such as closing the window, are
// negative, so zero and above can only be one of these buttons. An unknown message kind is shown
// as information.
DialogAnswer run_message_dialog(GtkWindow* parent, const DialogRequest& request) {
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (request.message_kind == "warning") type = GTK_MESSAGE_WARNING;
    if (request.message_kind == "error") type = GTK_MESSAGE_ERROR;
    if (request.message_kind == "question") type = GTK_MESSAGE_QUESTION;
    // "%s": the message is shown as text, never as a format or as markup.
    GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, GTK_BUTTONS_NONE, "%s", request.message.c_str());
    if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    std::vector<std::string> buttons = request.buttons;
    if (buttons.empty()) buttons.emplace_back("OK");
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), literal_label(buttons[i]).c_str(), static_cast<gint>(i));
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);

    DialogAnswer answer;
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response >= 0 && static_cast<std::size_t>(response) < buttons.size()) {
        // The label goes back as the caller wrote it, without doubled underscores: with "Yes" and
        // "No", response 1 answers "No".
        answer.button = buttons[static_cast<std::size_t>(response)];
        answer.cancelled = false;
    }
    gtk_widget_destroy(dialog);
    return answer;
}

}  // namespace

// Events and posted tasks go on running while the dialog is open, so windows may have been opened
// or closed by the time this returns.
DialogAnswer run_dialog(GtkWindow* parent, const DialogRequest& request) {
    if (request.kind == DialogKind::Message) return run_message_dialog(parent, request);
    return run_file_dialog(parent, request);
}

}  // namespace delva::host::gtk
