/*
 * Shows a status as either a toned symbol or a spinner, followed by wrapping text. Symbol and
 * spinner are both built once; apply shows one and hides the other, depending on which alternative
 * the Status variant holds. setStatus reapplies only when the status changes. The accessible name
 * always equals the shown text.
 */
#include "Velmora/Components/StatusLabel.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Desktop/CombinedAccessible.hpp"

namespace velmora::app {

namespace {
constexpr int symbolSize = 14;
}

StatusLabel::StatusLabel(Status status, QWidget* parent) : QWidget(parent), status_(std::move(status)) {
    // Read as its text: the symbol repeats the tone in colour, the spinner says that the text does.
    CombinedAccessible::install<StatusLabel, QAccessible::StaticText>();
    setObjectName(QStringLiteral("statusLabel"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    symbol_ = new SymbolLabel("info.circle.fill", Palette::secondaryText(), symbolSize, this);
    symbol_->setObjectName(QStringLiteral("statusSymbol"));
    spinner_ = new BusyIndicator(symbolSize, this);
    spinner_->setObjectName(QStringLiteral("statusSpinner"));
    text_ = PlainText::label(QString(), this);
    text_->setObjectName(QStringLiteral("statusText"));
    PlainText::wrap(text_, QSizePolicy::Expanding, QSizePolicy::Preferred);
    row_->addWidget(symbol_, 0, Qt::AlignVCenter);
    row_->addWidget(spinner_, 0, Qt::AlignVCenter);
    row_->addWidget(text_, 1);
    apply();
}

// Critical, and any value outside the listed tones, gets the octagon.
std::string_view StatusLabel::symbolName(ostrakit::PresentationTone tone) {
    switch (tone) {
    case ostrakit::PresentationTone::positive:
        return "checkmark.circle.fill";
    case ostrakit::PresentationTone::neutral:
        return "info.circle.fill";
    case ostrakit::PresentationTone::warning:
        return "exclamationmark.triangle.fill";
    case ostrakit::PresentationTone::critical:
        break;
    }
    return "xmark.octagon.fill";
}

void StatusLabel::setStatus(Status status) {
    // An equal status returns early, so the layout is not touched.
    if (status == status_) {
        return;
    }
    status_ = std::move(status);
    apply();
}

void StatusLabel::apply() {
    if (const auto* toned = std::get_if<Toned>(&status_)) {
        symbol_->setSymbol(symbolName(toned->tone), Palette::tone(toned->tone));
        symbol_->show();
        spinner_->hide();
        // The spinner row keeps the platform's spacing; the label layout sits the icon closer.
        row_->setSpacing(4);
        text_->setText(toned->text);
        setAccessibleName(toned->text);
    } else {
        // Anything that is not Toned is read as Loading; std::get throws if the variant holds some
        // other alternative.
        const auto& loading = std::get<Loading>(status_);
        symbol_->hide();
        spinner_->show();
        // A negative spacing makes the layout use the style's default spacing again.
        row_->setSpacing(-1);
        text_->setText(loading.text);
        setAccessibleName(loading.text);
    }
}

}  // namespace velmora::app
