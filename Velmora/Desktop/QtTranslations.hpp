#pragma once

namespace velmora::app {

// Qt's own texts (the edit fields' context menu, standard dialog buttons, the scroll bars' menu) in
// German, as every other text of the app is: the language does not follow the process locale, which
// only decides how dates and numbers are written. Installed on the application before the first
// window is made; Qt's catalogue comes from the system's Qt translations (Debian:
// qt6-translations-l10n). Without it Qt keeps its English texts.
struct QtTranslations {
    // Installs the catalogue once per application; true when Qt's texts are German from now on.
    static bool install();
};

}  // namespace velmora::app
