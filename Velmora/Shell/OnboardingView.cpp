#include "Velmora/Shell/OnboardingView.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Ostrakit/Monitoring/MonitoringState.hpp"
#include "Ostrakit/Presentation/OnboardingModel.hpp"
#include "Velmora/Components/FirstPaint.hpp"
#include "Velmora/Components/NextTurn.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Desktop/DecorationFreePart.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/SetupChecklistView.hpp"

namespace velmora::app {

namespace {

constexpr int sheetWidth = 620;
// How much of the sheet is drawn ahead in one turn.
constexpr int drawnStripHeight = 128;

}  // namespace

OnboardingView::OnboardingView(AppModel* appModel, PrerequisitesModel* prerequisites,
                               ostrakit::OnboardingModel* onboarding, QWidget* parent)
    : QDialog(parent), appModel_(appModel), onboarding_(onboarding) {
    setObjectName(QStringLiteral("onboarding"));
    setWindowTitle(QStringLiteral("Velmora einrichten"));
    setWindowModality(Qt::WindowModal);
    // Fixed width; the height is what the content needs at that width.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* content = new DecorationFreePart(this);
    content->setFixedWidth(sheetWidth);
    outer->addWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 4);
    header->setSpacing(14);
    auto* shield = new SymbolLabel("shield.lefthalf.filled", Palette::accent(), 34, content);
    header->addWidget(shield, 0, Qt::AlignTop);
    auto* welcome = new QVBoxLayout;
    welcome->setSpacing(4);
    auto* title = PlainText::label(QStringLiteral("Velmora einrichten"), this);
    title->setObjectName(QStringLiteral("onboardingTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAccessibleName(title->text());
    welcome->addWidget(title);
    auto* intro = PlainText::label(QStringLiteral("Velmora überwacht Berechtigungen und Autostart-Einträge und "
                                                  "meldet jede Änderung. Dafür braucht die App einige Freigaben."),
                                   this);
    intro->setObjectName(QStringLiteral("onboardingIntro"));
    intro->setWordWrap(true);
    Palette::dim(intro);
    welcome->addWidget(intro);
    header->addLayout(welcome, 1);
    layout->addLayout(header);

    baselineRow_ = new SetupRowLayout(static_cast<int>(4) + 1, QStringLiteral("Erster Scan"),
                                      QStringLiteral("Der erste Scan dient als Ausgangsbasis und meldet nichts; erst "
                                                     "Änderungen danach erscheinen im Verlauf und als "
                                                     "Benachrichtigung."));
    baselineRow_->setObjectName(QStringLiteral("setupRow.baseline"));
    checklist_ = new SetupChecklistView(prerequisites, true, baselineRow_, content);
    layout->addWidget(checklist_);

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    auto* later = PlainText::label(QStringLiteral("Fehlende Schritte lassen sich später in den Einstellungen "
                                                  "nachholen."),
                                   this);
    later->setObjectName(QStringLiteral("onboardingFooterText"));
    later->setWordWrap(true);
    Palette::dim(later);
    footer->addWidget(later, 1);
    auto* laterButton = new QPushButton(PlainText::buttonText(QStringLiteral("Später")), content);
    laterButton->setObjectName(QStringLiteral("onboardingLaterButton"));
    laterButton->setAutoDefault(false);
    auto* doneButton = new QPushButton(PlainText::buttonText(QStringLiteral("Fertig")), content);
    doneButton->setObjectName(QStringLiteral("onboardingDoneButton"));
    doneButton->setDefault(true);
    footer->addWidget(laterButton);
    footer->addWidget(doneButton);
    layout->addLayout(footer);

    connect(laterButton, &QPushButton::clicked, this, &OnboardingView::reject);
    connect(doneButton, &QPushButton::clicked, this, &OnboardingView::accept);
    const auto showBaseline = [this] { baselineRow_->setStatus(baselineStatus(appModel_->monitoring())); };
    connect(appModel_, &AppModel::monitoringChanged, this, showBaseline);
    showBaseline();
}

SetupRowLayout::Status OnboardingView::baselineStatus(const ostrakit::MonitoringState& monitoring) {
    if (monitoring.isScanning) {
        return StatusLabel::Loading{QStringLiteral("Scan läuft …")};
    }
    if (!monitoring.lastCheckedAt) {
        return StatusLabel::Toned{ostrakit::PresentationTone::neutral, QStringLiteral("Folgt nach „Fertig“")};
    }
    return StatusLabel::Toned{ostrakit::PresentationTone::positive, QStringLiteral("Ausgangsbasis gespeichert")};
}

void OnboardingView::followPresentation() {
    if (onboarding_->isPresented() && !isVisible()) {
        if (opening_) {
            return;
        }
        // Laid out in this turn, drawn once off screen in the next ones, opened in the turn after: on a
        // first start the turn that presents the sheet has just filled in the checklist, and laying that
        // out, shaping and rasterizing its text for the first time, opening the sheet and painting it and
        // the window it blocks in one turn held the loop up for several frames. The drawing goes a
        // strip a turn: the whole sheet at once took up to 10 ms while a scan kept the machine busy,
        // most of it faulting in a fresh image of the sheet's size.
        opening_ = true;
        adjustSize();
        layout()->activate();
        auto strip = std::make_shared<QImage>(width(), drawnStripHeight, QImage::Format_ARGB32_Premultiplied);
        inNextTurn(this, [this, strip] { drawAheadFrom(0, strip); });
    } else if (!onboarding_->isPresented() && isVisible()) {
        // Closed by the model: nothing more to record.
        QDialog::done(QDialog::Rejected);
    }
}

void OnboardingView::drawAheadFrom(int top, std::shared_ptr<QImage> strip) {
    if (!onboarding_->isPresented() || isVisible()) {
        opening_ = false;
        return;
    }
    if (top < height()) {
        render(strip.get(), QPoint(), QRegion(0, top, width(), strip->height()));
        inNextTurn(this, [this, top, strip] { drawAheadFrom(top + strip->height(), strip); });
        return;
    }
    opening_ = false;
    open();
    joinShownWidgetsToFirstPaint();
}

void OnboardingView::accept() {
    QDialog::accept();
    onboarding_->finish();
}

void OnboardingView::reject() {
    QDialog::reject();
    onboarding_->dismiss();
}

}  // namespace velmora::app
