/*
 * Arranges one setup row horizontally: an optional round number badge, a text column and a
 * right-hand controls area. The column holds a bold title, a dimmed wrapping explanation and a
 * status label. The controls layout begins with a stretch, so added controls collect at its right
 * edge. setStatus stores the status and passes it to the label, then rebuilds the column's
 * accessible name from title, explanation and status text.
 */
#include "Velmora/Shell/SetupRowLayout.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {

namespace {

// Badge side in pixels; the stylesheet's corner radius is half of it, 11, which rounds the badge
// into a circle.
constexpr int badgeSize = 22;

// Works on a copy taken by value: a 13-point font with factor 0.95 comes back at 12.35 points.
QFont scaled(QFont font, double factor, bool bold) {
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

}  // namespace

SetupRowLayout::SetupRowLayout(std::optional<int> number, const QString& title, const QString& explanation,
                               QWidget* parent)
    : QWidget(parent), title_(title), explanation_(explanation) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);

    if (number) {
        auto* badge = PlainText::label(QLocale().toString(*number), this);
        badge->setObjectName(QStringLiteral("setupRowNumber"));
        badge->setFixedSize(badgeSize, badgeSize);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFont(scaled(font(), 0.95, true));
        const QColor fill = Palette::separator();
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; }")
                                 .arg(fill.name(QColor::HexArgb))
                                 .arg(badgeSize / 2));
        // The badge gets an empty accessible name, and WA_TransparentForMouseEvents passes clicks
        // through it to the row.
        badge->setAccessibleName(QString());
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(badge, 0, Qt::AlignTop);
    }

    texts_ = new QWidget(this);
    texts_->setObjectName(QStringLiteral("setupRowTexts"));
    auto* column = new QVBoxLayout(texts_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* titleLabel = PlainText::label(title, texts_);
    titleLabel->setObjectName(QStringLiteral("setupRowTitle"));
    titleLabel->setFont(scaled(font(), 1.0, true));
    column->addWidget(titleLabel);
    auto* explanationLabel = PlainText::label(explanation, texts_);
    explanationLabel->setObjectName(QStringLiteral("setupRowExplanation"));
    explanationLabel->setWordWrap(true);
    explanationLabel->setFont(scaled(font(), 0.95, false));
    Palette::dim(explanationLabel);
    column->addWidget(explanationLabel);

    // The label starts loading with empty text; the setStatus call below records the same value in
    // status_ and sets the accessible name.
    statusLabel_ = new StatusLabel(StatusLabel::Loading{QString()}, texts_);
    statusLabel_->setObjectName(QStringLiteral("setupRowStatus"));
    statusLabel_->setFont(scaled(font(), 0.95, false));
    column->addWidget(statusLabel_);
    row->addWidget(texts_, 1, Qt::AlignTop);

    row->addSpacing(12);
    controlsArea_ = new QWidget(this);
    controlsArea_->setObjectName(QStringLiteral("setupRowControls"));
    controls_ = new QHBoxLayout(controlsArea_);
    controls_->setContentsMargins(0, 0, 0, 0);
    controls_->setSpacing(controlSpacing);
    controls_->addStretch(1);
    row->addWidget(controlsArea_, 0, Qt::AlignTop);

    setStatus(StatusLabel::Loading{QString()});
    updateAccessibleName();
}

void SetupRowLayout::setStatus(const Status& status) {
    status_ = status;
    statusLabel_->setStatus(status);
    updateAccessibleName();
}

void SetupRowLayout::addControl(QWidget* control) {
    controls_->addWidget(control, 0, Qt::AlignTop);
}

void SetupRowLayout::reserveControlsWidth(int width) {
    // The minimum width sits on the area, not on a control, so it holds even when every control is
    // hidden.
    controlsArea_->setMinimumWidth(width);
}

void SetupRowLayout::updateAccessibleName() {
    // The texts are read as one element.
    const QString statusText = std::visit([](const auto& status) { return status.text; }, status_);
    texts_->setAccessibleName(title_ + QStringLiteral(", ") + explanation_ + QStringLiteral(", ") + statusText);
}

}  // namespace velmora::app
