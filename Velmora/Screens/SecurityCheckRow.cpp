/*
 * Builds the row for one security check from its presentation record: a header that joins symbol,
 * title and status under one accessible name, then the summary, an optional explanation, the
 * detail lines and one button per offer. An action button hands its fix to the shared
 * SecurityFixes, and a link button passes its URL to the openURL callback. refreshActions runs at
 * the end of construction and again whenever the fixes change. It enables each button through
 * isEnabled and adds or removes the busy indicator while the fixes report this check's id as
 * running.
 */
#include "Velmora/Screens/SecurityCheckRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Ostrakit/Presentation/SecurityOverview.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/ButtonLook.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Desktop/CombinedAccessible.hpp"
#include "Velmora/Screens/SecurityFixes.hpp"

namespace velmora::app {

namespace {

// Multiplies the point size and always sets the weight, so a call without a weight sets the
// label's font to normal weight; with factor 1.0 only the weight changes.
QFont scaled(QFont font, double factor, QFont::Weight weight = QFont::Normal) {
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// The check's symbol, title and status, read as the check's accessibility label: the symbol repeats the
// status in colour and the texts are in the label.
class CheckHeader : public QWidget {
  public:
    // An empty subclass, so that the header has a type of its own for the CombinedAccessible
    // registration below.
    explicit CheckHeader(QWidget* parent) : QWidget(parent) {}
};

}  // namespace

SecurityCheckRow::SecurityCheckRow(ostrakit::SecurityCheckPresentation check, SecurityFixes* fixes,
                                   std::optional<ostrakit::HelperState> helperState, bool isFocused,
                                   OpenURL openURL, QWidget* parent)
    : QWidget(parent),
      check_(std::move(check)),
      fixes_(fixes),
      helperState_(std::move(helperState)),
      isFocused_(isFocused),
      openURL_(std::move(openURL)) {
    setObjectName(QStringLiteral("securityCheckRow"));
    setProperty("checkID", PlainText::from(check_.id));
    // A focused row gets the accent colour at 12 % opacity as its window colour; a plain QWidget
    // paints that colour only with autoFillBackground set.
    if (isFocused_) {
        QColor highlight = Palette::accent();
        highlight.setAlphaF(0.12);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, highlight);
        setPalette(colours);
        setAutoFillBackground(true);
    }
    const auto tone = Palette::tone(check_.tone);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(6);

    CombinedAccessible::install<CheckHeader, QAccessible::StaticText>();
    auto* header = new CheckHeader(this);
    header->setObjectName(QStringLiteral("securityCheckHeader"));
    // The check's accessibility label becomes the header's name, so one name stands for the
    // symbol, title and status inside it.
    header->setAccessibleName(PlainText::from(check_.accessibilityLabel()));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(new SymbolLabel(check_.systemImage, tone, 18, header));
    auto* title = PlainText::label(PlainText::from(check_.title), header);
    title->setObjectName(QStringLiteral("securityCheckTitle"));
    title->setFont(scaled(title->font(), 1.0, QFont::DemiBold));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addSpacing(8);
    // The stretch and the spacing before the status push it to the right end, at least 8 px from
    // the title.
    auto* status = PlainText::label(PlainText::from(check_.statusText), header);
    status->setObjectName(QStringLiteral("securityCheckStatus"));
    status->setFont(scaled(status->font(), 0.95, QFont::Medium));
    Palette::setTextColor(status, tone);
    headerRow->addWidget(status);
    column->addWidget(header);

    auto* summary = PlainText::label(PlainText::from(check_.summary), this);
    summary->setObjectName(QStringLiteral("securityCheckSummary"));
    summary->setWordWrap(true);
    column->addWidget(summary);

    // Without an explanation, explanation_ stays null, which is what explanationLabel returns.
    if (check_.explanation) {
        explanation_ = PlainText::label(PlainText::from(*check_.explanation), this);
        explanation_->setObjectName(QStringLiteral("securityCheckExplanation"));
        explanation_->setWordWrap(true);
        explanation_->setFont(scaled(explanation_->font(), 0.95));
        Palette::dim(explanation_);
        column->addWidget(explanation_);
    }
    for (const auto& line : check_.details) {
        auto* detail = PlainText::label(PlainText::from(line), this);
        // detailTexts finds these labels by this object name.
        detail->setObjectName(QStringLiteral("securityCheckDetail"));
        detail->setWordWrap(true);
        detail->setFont(scaled(detail->font(), 0.95));
        Palette::dim(detail);
        column->addWidget(detail);
    }

    // With no offers, offers_ stays null; refreshActions checks for this, so such a row never
    // shows the busy indicator.
    if (!check_.offers.empty()) {
        offers_ = new QWidget(this);
        offers_->setObjectName(QStringLiteral("securityCheckOffers"));
        auto* row = new QHBoxLayout(offers_);
        row->setContentsMargins(0, 2, 0, 0);
        row->setSpacing(8);
        for (const auto& offer : check_.offers) {
            auto* button = new QPushButton(PlainText::buttonText(PlainText::from(offer.title())), offers_);
            // An offer without an action is handled as a link.
            if (const auto* action = offer.action()) {
                button->setObjectName(QStringLiteral("securityFixButton"));
                connect(button, &QPushButton::clicked, this, [this, fix = action->action] { fixes_->start(fix); });
            } else {
                button->setObjectName(QStringLiteral("securityLinkButton"));
                ButtonLook::link(button);
                connect(button, &QPushButton::clicked, this, [this, url = offer.link()->url] {
                    // With no callback given, a link click does nothing.
                    if (openURL_) {
                        openURL_(url);
                    }
                });
            }
            // Buttons are appended in the offers' order, so buttons_[i] belongs to
            // check_.offers[i] in refreshActions.
            buttons_ << button;
            row->addWidget(button);
        }
        row->addStretch(1);
        column->addWidget(offers_);
    }
    // Sets the starting state, so a row built while its fix is already running shows the indicator
    // and disabled buttons at once.
    refreshActions();
}

// Link offers are always enabled. An action offer needs both a free runner and
// SecurityOverview::canPerform for the helper state, so it stays disabled while canStartAction is
// false, whatever the helper state.
bool SecurityCheckRow::isEnabled(const ostrakit::SecurityCheckPresentation::Offer& offer, bool canStartAction,
                                 const std::optional<ostrakit::HelperState>& helperState) {
    const auto* action = offer.action();
    if (!action) {
        return true;
    }
    return canStartAction && ostrakit::SecurityOverview::canPerform(action->action, helperState);
}

void SecurityCheckRow::refreshActions() {
    const bool canStart = fixes_->canStartAction();
    for (int i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setEnabled(isEnabled(check_.offers[static_cast<std::size_t>(i)], canStart, helperState_));
    }
    // runningRecordID is optional; it counts as running only when it holds exactly this check's
    // id.
    const bool isRunning = offers_ && fixes_->runningRecordID() == check_.id;
    // The indicator is made only on the change from idle to running, so repeated refreshes never
    // add a second one.
    if (isRunning && !running_) {
        running_ = new BusyIndicator(16, offers_);
        running_->setObjectName(QStringLiteral("securityRunningIndicator"));
        running_->setAccessibleName(QStringLiteral("Aktion läuft"));
        auto* row = static_cast<QHBoxLayout*>(offers_->layout());
        // count() - 1 is the trailing stretch's index, so the indicator goes after the last button
        // and before the stretch.
        row->insertWidget(row->count() - 1, running_);
    } else if (!isRunning && running_) {
        // Deleting the widget also takes it out of the row's layout.
        delete running_;
        running_ = nullptr;
    }
}

QStringList SecurityCheckRow::detailTexts() const {
    QStringList texts;
    // Searches by the object name the constructor gave the detail labels; the list is empty when
    // the check has no details.
    for (const auto* label : findChildren<QLabel*>(QStringLiteral("securityCheckDetail"))) {
        texts << label->text();
    }
    return texts;
}

}  // namespace velmora::app
