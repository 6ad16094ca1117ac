#pragma once

#include <memory>

class QMessageBox;
class QWidget;

namespace velmora::app {
class TerminationSignal;
}

namespace velmora::app {

// The one window shown before the interface starts, when the earlier product still runs: its message
// names the product, the informative text tells the user what to do. A title would be a third text the
// alert on a Mac never shows, so it carries none of its own.
struct LegacyAppAlert {
    static constexpr const char* messageText = "Tessaloure läuft noch";
    static constexpr const char* informativeText =
        "Bitte Tessaloure beenden und Velmora erneut öffnen. Verlauf und Einstellungen werden dann "
        "übernommen.";

    // With its single default button, ready to be shown.
    static std::unique_ptr<QMessageBox> make(QWidget* parent = nullptr);
    // Shows the alert modally and returns when it is closed, by its button or by a quit request.
    static void show(TerminationSignal& quitRequests);
};

}  // namespace velmora::app
