/*
 * A popup frame showing a status header, notices, recent changes and buttons. It is rebuilt from
 * the models as a whole rather than updated in place. Model signals rebuild it only while it is
 * visible, and showEvent catches up on a hidden panel. The exception is right after popUp, which
 * rebuilds before measuring and sets freshForShow_ to skip a second build. Each rebuild swaps
 * content_ for a new child and restores the focus by object name. Clicks become signals
 * (mainWindowRequested, quitRequested, linkRequested) or calls on the navigator and the model; the
 * panel opens nothing itself.
 */
#include "Velmora/Shell/MenuBarPanel.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "Ostrakit/Presentation/OnboardingModel.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Ostrakit/Scanning/FullDiskAccessProbe.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/ButtonLook.hpp"
#include "Velmora/Components/ChangeRow.hpp"
#include "Velmora/Components/HeadingLabel.hpp"
#include "Velmora/Components/NoticeLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Desktop/AccessibleFactory.hpp"
#include "Velmora/Desktop/DecorationFreePart.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/LastCheckedText.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/SourceNotices.hpp"

namespace velmora::app {

namespace {

// A plain horizontal rule, tinted through WindowText, the role a plain frame draws its line with.
QFrame* divider(QWidget* parent, const char* name) {
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette colours = line->palette();
    colours.setColor(QPalette::WindowText, Palette::separator());
    line->setPalette(colours);
    return line;
}

// Multiplies the widget's current point size; for example, factor 1.1 on a 13-point font gives
// 14.3 points.
void scaleFont(QWidget* widget, double factor, bool bold) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    widget->setFont(font);
}

}  // namespace

MenuBarPanel::MenuBarPanel(AppModel& appModel, PrerequisitesModel& prerequisites,
                           ostrakit::OnboardingModel* onboarding, MainWindowNavigator& navigator, Now now,
                           CurrentCalendar calendar, QWidget* parent)
    : QFrame(parent, Qt::Popup),
      appModel_(appModel),
      prerequisites_(prerequisites),
      onboarding_(onboarding),
      navigator_(navigator),
      now_(now ? std::move(now) : Now([] { return velmora::support::Date::now(); })),
      calendar_(std::move(calendar)) {
    // A window to a reader, which the application lists while it shows (ApplicationAccessibility).
    installAccessibleFactory<QAccessibleWidget, MenuBarPanel, QAccessible::Window>();
    setObjectName(QStringLiteral("menuBarPanel"));
    setAccessibleName(QStringLiteral("Velmora"));
    setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // SetFixedSize makes the frame take its layout's size hint, so the panel shrinks and grows
    // with each rebuilt content.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    // Changes arriving while the panel is hidden are skipped; showEvent rebuilds before the next
    // showing.
    const auto changed = [this] {
        if (isVisible()) {
            rebuild();
        }
    };
    connect(&appModel_, &AppModel::monitoringChanged, this, changed);
    connect(&appModel_, &AppModel::presentationChanged, this, changed);
    connect(&appModel_, &AppModel::storeErrorChanged, this, changed);
    connect(&prerequisites_, &PrerequisitesModel::changed, this, changed);
    // Command-Q on a Mac: the platform's quit keys while the panel has the focus.
    auto* quit = new QShortcut(QKeySequence::Quit, this);
    connect(quit, &QShortcut::activated, this, &MenuBarPanel::quitRequested);
    // A popup is no dialog: its default button answers the Return key only through a shortcut.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* open = new QShortcut(QKeySequence(key), this);
        connect(open, &QShortcut::activated, this, &MenuBarPanel::mainWindowRequested);
    }
    // The first build gives the panel a content_ and a size before any show.
    rebuild();
}

void MenuBarPanel::showEvent(QShowEvent* event) {
    // A show not preceded by popUp, such as a direct show(), rebuilds here, since changes while
    // hidden were dropped.
    if (!freshForShow_) {
        rebuild();
    }
    // Resetting the flag makes the next show, which may follow a hidden period, rebuild again.
    freshForShow_ = false;
    QFrame::showEvent(event);
}

void MenuBarPanel::popUp(const QPoint& anchor) {
    // Placed by the size of what it is about to show, not of what it showed last time.
    rebuild();
    freshForShow_ = true;
    adjustSize();
    // Starts centred horizontally on the anchor, with its top edge at the anchor.
    QPoint topLeft(anchor.x() - width() / 2, anchor.y());
    if (const QScreen* screen = QGuiApplication::screenAt(anchor)) {
        const QRect area = screen->availableGeometry();
        // If it would run past the bottom of the screen, it opens upward, with its bottom at the
        // anchor.
        if (topLeft.y() + height() > area.bottom()) {
            topLeft.setY(anchor.y() - height());
        }
        // std::max keeps the clamp's upper bound at or above its lower bound, as std::clamp
        // requires, even when the panel is wider or taller than the area. For example, area
        // 0..1919 with width 360 limits x to 0..1559. Without a screen at the anchor, the position
        // stays unclamped.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(topLeft);
    show();
    announce();
}

void MenuBarPanel::announce() {
    // A pop-up takes the keyboard without becoming the active window, so nothing tells a reader that
    // it opened: the panel says it was activated, as a window does, and the focus moves onto its
    // default button, where Return would act.
    QAccessible::State active;
    active.active = true;
    QAccessibleStateChangeEvent activated(this, active);
    QAccessible::updateAccessibility(&activated);
    // addButtons adds the "openMainWindow" button on every rebuild, so defaultButton finds it
    // after any build.
    defaultButton()->setFocus(Qt::PopupFocusReason);
}

QPushButton* MenuBarPanel::defaultButton() const {
    return content_->findChild<QPushButton*>(QStringLiteral("openMainWindow"));
}

void MenuBarPanel::rebuild() {
    // A change while the panel is open builds its controls anew: the focus stays on the control of the
    // same name, where the keyboard and a reader left it.
    QString focused;
    // The focus holder's name is saved only when the holder lies inside the current content.
    if (QWidget* holder = QApplication::focusWidget();
        content_ != nullptr && content_->isAncestorOf(holder)) {
        focused = holder->objectName();
    }
    if (content_ != nullptr) {
        // A button of the old content may be the one whose click led here: deleted later, out of sight.
        content_->hide();
        layout()->removeWidget(content_);
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    content_ = new DecorationFreePart(this);
    content_->setObjectName(QStringLiteral("menuBarContent"));
    // The width is fixed; the height follows the content.
    content_->setFixedWidth(panelWidth - 2 * frameWidth());
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(12);
    // The sections follow in order: header, optional notices, divider, changes, divider, buttons.
    addHeader(stack);
    addNotices(stack);
    stack->addWidget(divider(content_, "headerDivider"));
    addRecentChanges(stack);
    stack->addWidget(divider(content_, "buttonDivider"));
    addButtons(stack);
    layout()->addWidget(content_);
    // Focus is restored only when the old content held it; otherwise announce or Qt decide where
    // it goes.
    if (!focused.isEmpty()) {
        // A widget added to a shown panel shows only on the next turn, and a hidden one takes no focus.
        content_->show();
        QWidget* again = content_->findChild<QWidget*>(focused);
        // A control that vanished or is now disabled sends the focus to the default button. For
        // example, "Jetzt scannen" is disabled once a scan starts.
        if (again == nullptr || !again->isEnabled()) {
            again = defaultButton();
        }
        again->setFocus(Qt::OtherFocusReason);
    }
}

void MenuBarPanel::addHeader(QVBoxLayout* stack) {
    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    auto* symbol = new SymbolLabel("shield.lefthalf.filled", Palette::accent(), 24, content_);
    symbol->setObjectName(QStringLiteral("panelSymbol"));
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new HeadingLabel(QStringLiteral("Velmora"), content_);
    title->setObjectName(QStringLiteral("panelTitle"));
    scaleFont(title, 1.1, true);
    texts->addWidget(title);
    // The status text is computed from now_ and calendar_ at build time and stays as is until the
    // next rebuild.
    auto* status = PlainText::label(lastCheckedText(appModel_.monitoring(), now_(), calendar_()), content_);
    status->setObjectName(QStringLiteral("panelStatus"));
    Palette::dim(status);
    texts->addWidget(status);
    header->addLayout(texts);
    header->addStretch(1);
    // The spinner exists only while scanning. The monitoring signal rebuilds the panel when the
    // scan state changes.
    if (appModel_.monitoring().isScanning) {
        auto* spinner = new BusyIndicator(14, content_);
        spinner->setObjectName(QStringLiteral("panelSpinner"));
        spinner->setAccessibleName(QStringLiteral("Scan läuft"));
        header->addWidget(spinner, 0, Qt::AlignVCenter);
    }
    stack->addLayout(header);
}

QPushButton* MenuBarPanel::linkButton(const QString& text, const char* objectName) {
    auto* button = new QPushButton(PlainText::buttonText(text), content_);
    button->setObjectName(QString::fromLatin1(objectName));
    ButtonLook::link(button);
    // The style sheet strips padding and border, so the link lines up with the text above it.
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0; border: none; }"));
    return button;
}

void MenuBarPanel::addNotices(QVBoxLayout* stack) {
    const auto& presentation = appModel_.presentation();
    const auto& snapshot = appModel_.monitoring().snapshot;
    // Without a snapshot, there are no source problems to list.
    const std::vector<std::string> problems =
        snapshot ? sourceNotices(*snapshot) : std::vector<std::string>();
    const std::optional<QString>& attention = prerequisites_.bannerText();
    const std::optional<std::string> critical =
        presentation ? presentation->security.criticalSummary() : std::nullopt;
    const std::optional<QString>& storeError = appModel_.storeError();
    // When there is nothing to report, no notices widget is added, so the stack holds no empty
    // entry.
    if (!storeError && problems.empty() && !attention && !critical) {
        return;
    }
    auto* notices = new DecorationFreePart(content_);
    notices->setObjectName(QStringLiteral("panelNotices"));
    auto* column = new QVBoxLayout(notices);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Notices appear in this order: the critical summary, the prerequisite notice with its links,
    // the store error, then one notice per source problem.
    if (critical) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addWidget(new SymbolLabel("xmark.octagon.fill", Palette::red(), 14, notices), 0, Qt::AlignTop);
        auto* text = PlainText::label(PlainText::from(*critical), notices);
        text->setObjectName(QStringLiteral("criticalSummary"));
        PlainText::wrap(text, QSizePolicy::Expanding, QSizePolicy::Preferred);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(text, 1);
        column->addLayout(row);
        auto* show = linkButton(QStringLiteral("Sicherheit anzeigen …"), "showSecurity");
        connect(show, &QPushButton::clicked, this, [this] {
            navigator_.open(MainWindowRequest{MainSection::security, std::nullopt});
        });
        column->addWidget(show);
    }
    if (attention) {
        column->addWidget(new NoticeLabel(*attention, notices));
        // The settings link appears only when full disk access is reported as not granted.
        if (prerequisites_.fullDiskAccess() == false) {
            auto* settings =
                linkButton(QStringLiteral("Festplattenvollzugriff öffnen …"), "openFullDiskAccess");
            connect(settings, &QPushButton::clicked, this, [this] {
                // The settings URL is optional; when it is absent, the click does nothing.
                if (const auto& url = ostrakit::FullDiskAccessProbe::settingsURL()) {
                    emit linkRequested(PlainText::from(*url));
                }
            });
            column->addWidget(settings);
        }
        auto* setup = linkButton(QStringLiteral("Einrichtung öffnen …"), "openSetup");
        connect(setup, &QPushButton::clicked, this, [this] {
            // The window request is emitted before onboarding is presented. With no onboarding
            // model, only the window request happens.
            emit mainWindowRequested();
            if (onboarding_ != nullptr) {
                onboarding_->present();
            }
        });
        column->addWidget(setup);
    }
    if (storeError) {
        auto* notice = new NoticeLabel(*storeError, notices);
        notice->setObjectName(QStringLiteral("storeErrorNotice"));
        column->addWidget(notice);
    }
    for (const std::string& problem : problems) {
        auto* notice = new NoticeLabel(PlainText::from(problem), notices);
        notice->setObjectName(QStringLiteral("problemNotice"));
        column->addWidget(notice);
    }
    stack->addWidget(notices);
}

void MenuBarPanel::addRecentChanges(QVBoxLayout* stack) {
    auto* changes = new QWidget(content_);
    changes->setObjectName(QStringLiteral("panelRecentChanges"));
    auto* column = new QVBoxLayout(changes);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new HeadingLabel(QStringLiteral("Letzte Änderungen"), changes);
    heading->setObjectName(QStringLiteral("recentChangesHeading"));
    scaleFont(heading, 0.92, true);
    Palette::dim(heading);
    column->addWidget(heading);
    const auto& presentation = appModel_.presentation();
    // Two empty cases get different sentences: a presentation with no changes means after the
    // first scan, and no presentation means before any scan.
    if (presentation && !presentation->metrics.recentChanges.empty()) {
        for (const auto& event : presentation->metrics.recentChanges) {
            // Each row receives the Now function itself rather than a fixed date.
            column->addWidget(new ChangeRow(event, now_, changes));
        }
    } else {
        auto* empty = PlainText::label(presentation ? QStringLiteral("Keine Änderungen seit dem ersten Scan.")
                                                    : QStringLiteral("Noch kein Scan durchgeführt."),
                                       changes);
        empty->setObjectName(QStringLiteral("recentChangesEmpty"));
        Palette::dim(empty);
        column->addWidget(empty);
    }
    stack->addWidget(changes);
}

void MenuBarPanel::addButtons(QVBoxLayout* stack) {
    auto* row = new QHBoxLayout();
    auto* open = new QPushButton(PlainText::buttonText(QStringLiteral("Hauptfenster öffnen")), content_);
    open->setObjectName(QStringLiteral("openMainWindow"));
    // Default and auto-default let this button answer Return. Quit turns auto-default off, so it
    // never takes Return while focused.
    open->setDefault(true);
    open->setAutoDefault(true);
    connect(open, &QPushButton::clicked, this, &MenuBarPanel::mainWindowRequested);
    row->addWidget(open);
    auto* scan = new QPushButton(PlainText::buttonText(QStringLiteral("Jetzt scannen")), content_);
    scan->setObjectName(QStringLiteral("scanNow"));
    // Disabled while scanning; the rebuild triggered by the next monitoring change enables it
    // again.
    scan->setEnabled(!appModel_.monitoring().isScanning);
    connect(scan, &QPushButton::clicked, this, [this] { appModel_.scanNow(); });
    row->addWidget(scan);
    row->addStretch(1);
    auto* quit = new QPushButton(PlainText::buttonText(QStringLiteral("Beenden")), content_);
    quit->setObjectName(QStringLiteral("quit"));
    quit->setAutoDefault(false);
    connect(quit, &QPushButton::clicked, this, &MenuBarPanel::quitRequested);
    row->addWidget(quit);
    stack->addLayout(row);
}

}  // namespace velmora::app
