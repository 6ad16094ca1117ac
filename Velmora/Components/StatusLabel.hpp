#pragma once

#include <string_view>
#include <variant>

#include <QString>
#include <QWidget>

#include "Ostrakit/Presentation/PresentationTone.hpp"

class QHBoxLayout;
class QLabel;

namespace velmora::app {

class BusyIndicator;
class SymbolLabel;

// The state of one setup step: a toned symbol before the text when the state is known, a small spinner
// before it while it is still being determined. The text is shown as given and wraps instead of being
// cut; font and colour come from the surroundings.
class StatusLabel : public QWidget {
    Q_OBJECT
  public:
    struct Toned {
        ostrakit::PresentationTone tone;
        QString text;
        friend bool operator==(const Toned&, const Toned&) = default;
    };
    struct Loading {
        QString text;
        friend bool operator==(const Loading&, const Loading&) = default;
    };
    using Status = std::variant<Toned, Loading>;

    explicit StatusLabel(Status status, QWidget* parent = nullptr);

    const Status& status() const { return status_; }
    void setStatus(Status status);

    // The label's own table; the tone's colour is the palette's.
    static std::string_view symbolName(ostrakit::PresentationTone tone);

  private:
    void apply();

    Status status_;
    QHBoxLayout* row_;
    SymbolLabel* symbol_;
    BusyIndicator* spinner_;
    QLabel* text_;
};

}  // namespace velmora::app
