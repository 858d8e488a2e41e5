/*
 * Holds the shell's texts in both languages and fills in their placeholders. translate looks the
 * key up in a constant table, picks the column by language, then replaces the application title
 * and the year. It keeps no state and reads the clock on each call, so a text built after New Year
 * shows the new year.
 */
#include <chrono>
#include <string>

#include "lib.hpp"

namespace delva::shell {
namespace {

struct ShellText {
    std::string_view key;
    std::string_view pt;
    std::string_view en;
};

// Searched from the top, so the first row of a key counts. A new text needs both columns, since
// nothing falls back from one language to the other.
constexpr ShellText kShellTexts[] = {
    {"app.about", "Acerca do {app}", "About {app}"},
    {"app.settings", "Definições…", "Settings…"},
    {"app.updates", "Procurar actualizações…", "Check for Updates…"},
    {"app.services", "Serviços", "Services"},
    {"app.hide", "Ocultar {app}", "Hide {app}"},
    {"app.hideOthers", "Ocultar outros", "Hide Others"},
    {"app.showAll", "Mostrar tudo", "Show All"},
    {"app.quit", "Terminar {app}", "Quit {app}"},
    {"file", "Ficheiro", "File"},
    {"file.close", "Fechar", "Close"},
    {"file.options", "Opções…", "Options…"},
    {"file.exit", "Sair", "Exit"},
    {"edit", "Editar", "Edit"},
    {"edit.undo", "Desfazer", "Undo"},
    {"edit.redo", "Refazer", "Redo"},
    {"edit.cut", "Cortar", "Cut"},
    {"edit.copy", "Copiar", "Copy"},
    {"edit.paste", "Colar", "Paste"},
    {"edit.selectAll", "Seleccionar tudo", "Select All"},
    {"view", "Ver", "View"},
    {"view.fullscreen", "Entrar em ecrã inteiro", "Enter Full Screen"},
    {"view.fullscreenWindows", "Ecrã inteiro", "Full Screen"},
    {"window", "Janela", "Window"},
    {"window.minimize", "Minimizar", "Minimize"},
    {"window.zoom", "Zoom", "Zoom"},
    {"window.front", "Trazer tudo para a frente", "Bring All to Front"},
    {"help", "Ajuda", "Help"},
    {"help.aboutWindows", "Acerca do {app}…", "About {app}…"},
    {"help.thirdParty", "Licenças de terceiros…", "Third-Party Licenses…"},
    {"help.thirdPartyTitle", "Licenças de terceiros", "Third-Party Licenses"},
    {"settings.windowsTitle", "Opções", "Options"},
    {"about.legal", "© {year} TARLO. Todos os direitos reservados.", "© {year} TARLO. Todos os direitos reservados."},
    {"about.credits", "Desenvolvido pela TARLO em Portugal.", "Made by TARLO in Portugal."},
    {"fatal.body",
     "O {app} não conseguiu arrancar e vai fechar; se tiver outra cópia do {app} aberta, feche-a e tente de novo.",
     "{app} could not start and will close; if another copy of {app} is open, close it and try again."},
};

// The search resumes behind the inserted text, so a replacement that contains the placeholder is
// not expanded again. With the title "X{app}", "About {app}" becomes "About X{app}" and the next
// search starts at 6 + 6 = 12, the end. The placeholder must not be empty, or the loop would not
// end.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

int current_utc_year() {
    auto now = std::chrono::system_clock::now();
    // A clock set before 1970 counts as 1970.
    if (now.time_since_epoch().count() < 0) return 1970;
    // Rounds down to whole days since 1970, from which the calendar date follows without any time
    // zone.
    std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(now)};
    return static_cast<int>(day.year());
}

}  // namespace

std::string translate(std::string_view language, std::string_view key, std::string_view title) {
    std::string text = "?";
    for (const ShellText& row : kShellTexts) {
        if (row.key == key) {
            // The code is compared whole: "en" picks English, while "en-GB" or an empty code picks
            // Portuguese.
            text = std::string(language == "en" ? row.en : row.pt);
            break;
        }
    }
    // Since the title goes in first, a "{year}" inside the title is replaced too by the next call.
    replace_all(text, "{app}", title);
    replace_all(text, "{year}", std::to_string(current_utc_year()));
    return text;
}

}  // namespace delva::shell
