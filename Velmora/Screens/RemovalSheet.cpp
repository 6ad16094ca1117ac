/*
 * Dialog that removes an application or only its leftovers. The RemovalModel decides a route from
 * the request. For Velmora itself the sheet shows only instructions, for a Homebrew-managed app it
 * shows a command to copy, and any other route builds a review: a running-app line, search status,
 * a scrolling list of selectable rows, and a summary above a confirm button. Model signals drive
 * the render methods, and each of them ends in renderSelection, which recomputes the summary, the
 * confirm title and whether confirm is enabled. showEvent starts the search and the running watch,
 * and done stops both. Confirming takes the plan again and hands it to the ActionRunner after the
 * sheet closes.
 */
#include "Velmora/Screens/RemovalSheet.hpp"

#include <QAccessible>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Ostrakit/Actions/ActionConfirmation.hpp"
#include "Ostrakit/Actions/RunningApplications.hpp"
#include "Ostrakit/Foundation/PathDisplay.hpp"
#include "Ostrakit/HelperClient/HelperActivityLock.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Velmora/Components/AppIconView.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/ConfirmationButtonRow.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/InfoLabel.hpp"
#include "Velmora/Components/NoticeList.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PathText.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SearchStatusView.hpp"
#include "Velmora/Components/SheetFit.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Components/TextStyle.hpp"
#include "Velmora/Components/WidgetDisposal.hpp"
#include "Velmora/Desktop/DecorationFreePart.hpp"
#include "Velmora/Screens/RemovalSelectionRows.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {

namespace {

using Phase = CancellableSearch::Phase;

// A wrapping, dimmed label. Any scale other than 1 multiplies the point size, so 0.92 of a
// 13-point font gives about 11.96 points.
QLabel* secondaryLabel(const QString& text, QWidget* parent, double scale = 1.0) {
    auto* label = PlainText::label(text, parent);
    label->setWordWrap(true);
    if (scale != 1.0) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    Palette::dim(label);
    return label;
}

// The list of what can be removed: 380 points high by preference, and down to 220 where the window
// leaves no more room for the sheet.
class LeftoverList : public QScrollArea {
  public:
    static constexpr int minimumHeight = 220;
    static constexpr int idealHeight = 380;

    explicit LeftoverList(QWidget* parent) : QScrollArea(parent) {
        setMinimumHeight(minimumHeight);
        setMaximumHeight(idealHeight);
        // Only a place to scroll: the Tab key goes to the boxes in it, which it scrolls into view. A stop
        // of its own would be an element without a name to a screen reader.
        setFocusPolicy(Qt::NoFocus);
    }
    // The height hint is always the ideal 380, whatever the content, so the layout starts the list
    // at 380 and only shrinks it toward 220 when the window runs short. The width is still what
    // QScrollArea computes.
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), idealHeight}; }
};

}  // namespace

// MARK: HomebrewHint

HomebrewHint::HomebrewHint(const std::string& command, RemovalRequest::Mode mode, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homebrewHint"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The wording depends on the mode. In leftovers mode it explains that no leftover search runs
    // while Homebrew manages the app. Otherwise it only says to remove the app in the Terminal.
    sentence_ = PlainText::label(
        mode == RemovalRequest::Mode::leftovers
            ? QStringLiteral("Mit Homebrew installiert – solange Homebrew die App verwaltet, sucht Velmora keine "
                             "Reste. Zum Entfernen im Terminal:")
            : QStringLiteral("Mit Homebrew installiert. Entferne die App im Terminal:"),
        this);
    sentence_->setWordWrap(true);
    layout->addWidget(sentence_);

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("homebrewCommandBox"));
    box->setStyleSheet(QStringLiteral("#homebrewCommandBox { background: rgba(128, 128, 128, 0.12); border-radius: 6px; }"));
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    boxLayout->setSpacing(8);
    // The label shows the isolated form of the command. The clipboard gets the plain form captured
    // in the lambda below, so the copied text carries no display markers.
    command_ = PlainText::label(PlainText::isolated(command), box);
    command_->setObjectName(QStringLiteral("homebrewCommand"));
    command_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    command_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    boxLayout->addWidget(command_, 1);
    boxLayout->addSpacing(8);
    copy_ = new QPushButton(PlainText::buttonText(QStringLiteral("Befehl kopieren")), box);
    copy_->setObjectName(QStringLiteral("copyCommandButton"));
    // The copied text is computed once, here, from the command string rather than read back from
    // the label.
    connect(copy_, &QPushButton::clicked, this, [this, text = PlainText::from(command)] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
        announcement_ = QStringLiteral("Befehl kopiert");
        // Nothing visible changes; assistive technologies hear it.
        copy_->setAccessibleDescription(announcement_);
        QAccessibleEvent event(copy_, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    });
    boxLayout->addWidget(copy_);
    layout->addWidget(box);

    layout->addWidget(secondaryLabel(QStringLiteral("Die Reste findet danach der Bereich „Aufräumen“."), this, 0.92));
}

QString HomebrewHint::firstSentence() const {
    return sentence_->text();
}

QString HomebrewHint::command() const {
    return command_->text();
}

// MARK: RemovalSheet

RemovalSheet::RemovalSheet(RemovalRequest request, Services services, QWidget* parent)
    : QDialog(parent), request_(std::move(request)), services_(std::move(services)) {
    setObjectName(QStringLiteral("removalSheet"));
    model_ = std::make_unique<RemovalModel>(request_, services_.snapshot, services_.model);

    // The isolated name goes into the window title. That title is also reused as the in-sheet
    // headline through windowTitle() below.
    const QString name = PlainText::isolated(request_.app.name);
    setWindowTitle(request_.mode == RemovalRequest::Mode::uninstall
                       ? QStringLiteral("„%1“ entfernen").arg(name)
                       : QStringLiteral("Reste von „%1“").arg(name));
    // Only the width is fixed. The height follows the content and is refitted through fit_
    // whenever the review or the running line changes.
    setFixedWidth(600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* headerPart = new DecorationFreePart(this);
    auto* header = new QHBoxLayout(headerPart);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);
    // Without an icon cache the header shows a generic app symbol at the same 40 size, so the
    // header keeps its layout either way.
    if (services_.icons != nullptr) {
        ostrakit::AppIdentity identity{request_.app.bundleID, request_.app.path, request_.app.name,
                                       request_.app.signing, ostrakit::Presence::present};
        header->addWidget(new AppIconView(*services_.icons, identity, 40, this));
    } else {
        header->addWidget(new SymbolLabel("app.dashed", Palette::secondaryText(), 40, this));
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    // A name of any length keeps the title's end ("entfernen") in view: it wraps, and beyond two lines it
    // loses its middle.
    title_ = new ElidingLabel(windowTitle(), 2, Qt::ElideMiddle, this);
    title_->setObjectName(QStringLiteral("removalTitle"));
    title_->setAccessibleDescription(QStringLiteral("Überschrift"));
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    titles->addWidget(title_);
    // The bundle path is shown abbreviated against the home directory passed in the model
    // services.
    path_ = new PathText(
        PlainText::isolated(ostrakit::PathDisplay::abbreviated(request_.app.path, services_.model.home)),
        this);
    path_->setObjectName(QStringLiteral("removalPath"));
    TextStyle::apply(path_, TextStyle::Kind::caption);
    Palette::dim(path_);
    titles->addWidget(path_);
    header->addLayout(titles, 1);
    layout->addWidget(headerPart);

    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(14);
    // Exactly three outcomes: Velmora itself, a Homebrew route, or anything else. Only the last
    // sets removable, builds the review and gets a confirm button.
    const auto& route = model_->route().value;
    bool removable = false;
    if (std::holds_alternative<ostrakit::RemovalRoute::VelmoraItself>(route)) {
        selfRemoval_ = new InfoLabel(
            QStringLiteral("Velmora kann sich nicht selbst entfernen. Beende Velmora, entferne den Hintergrunddienst "
                           "in Systemeinstellungen › Allgemein › Anmeldeobjekte und lege Velmora.app dann im Finder "
                           "in den Papierkorb."),
            body);
        selfRemoval_->setObjectName(QStringLiteral("selfRemovalText"));
        bodyLayout->addWidget(selfRemoval_);
    } else if (const auto* homebrew = std::get_if<ostrakit::RemovalRoute::Homebrew>(&route)) {
        homebrew_ = new HomebrewHint(homebrew->command, request_.mode, body);
        bodyLayout->addWidget(homebrew_);
    } else {
        removable = true;
        buildReview(body);
    }
    layout->addWidget(body, 1);

    // Return and Escape both land on the cancel button; a removal must be clicked.
    std::optional<ConfirmationButtonRow::Confirm> confirm;
    if (removable) {
        confirm = ConfirmationButtonRow::Confirm{QStringLiteral("In den Papierkorb legen"), true, false,
                                                 [this] { confirmRemoval(); }};
    }
    // With nothing to confirm, the single button is labelled "Schließen" instead of "Abbrechen",
    // and both labels call reject().
    buttons_ = new ConfirmationButtonRow(removable ? QStringLiteral("Abbrechen") : QStringLiteral("Schließen"),
                                         std::move(confirm), [this] { reject(); }, this);
    cancel_ = buttons_->cancelButton();
    confirm_ = buttons_->confirmButton();
    layout->addWidget(buttons_);
    // Initial focus on cancel matches the rule above: no key press alone starts a removal.
    cancel_->setFocus();
    fit_ = SheetFit::attach(this);

    // Phase changes of the search only affect the summary and the confirm button, so renderSearch
    // just forwards to renderSelection.
    connect(&model_->search(), &CancellableSearch::phaseChanged, this, &RemovalSheet::renderSearch);
    connect(model_.get(), &RemovalModel::reviewChanged, this, &RemovalSheet::renderReview);
    connect(model_.get(), &RemovalModel::selectionChanged, this, &RemovalSheet::renderSelection);
    // Both the running state and a refused quit go to renderRunning, which chooses the notice
    // wording from quitFailed.
    connect(model_.get(), &RemovalModel::appRunningChanged, this, &RemovalSheet::renderRunning);
    connect(model_.get(), &RemovalModel::quitFailedChanged, this, &RemovalSheet::renderRunning);
    // The first render happens only on the review route. The other routes build no list, running
    // line or summary for these methods to fill.
    if (removable) {
        renderSearch();
        renderReview();
        renderRunning();
    }
}

RemovalSheet::~RemovalSheet() = default;

// Collects from AppModel what the sheet needs. Without a leftover scanner the scan returns an
// empty LeftoverScanResult. Without a running-apps service terminate stays empty, so quitApp
// reports a failed quit.
RemovalSheet::Services RemovalSheet::servicesOf(const AppModel& appModel) {
    Services services;
    services.snapshot = appModel.monitoring().snapshot;
    if (const auto& scanner = appModel.leftovers()) {
        services.model.scanLeftovers = [scanner](const ostrakit::InstalledApp& app,
                                                 const std::vector<ostrakit::InstalledApp>& installed,
                                                 std::stop_token stop) { return scanner->scan(app, installed, stop); };
    } else {
        services.model.scanLeftovers = [](const ostrakit::InstalledApp&, const std::vector<ostrakit::InstalledApp>&,
                                          std::stop_token) { return ostrakit::LeftoverScanResult{}; };
    }
    services.model.runningApps = appModel.runningApps();
    // The policy is built from the app model's root and later decides the availability of each
    // grant and autostart item.
    services.model.policy = std::make_shared<const ostrakit::ActionPolicy>(appModel.root());
    services.model.home = appModel.home();
    services.model.ownBundleID = std::string(velmora::shared::VelmoraIdentity::appBundleIdentifier);
    services.model.ownBundlePath = appModel.ownBundlePath();
    services.actions = &appModel.actions();
    if (const auto& running = appModel.runningApps()) {
        services.terminate = [running](const ostrakit::InstalledApp& app) { return running->terminate(app); };
    }
    services.icons = &appModel.iconCache();
    return services;
}

// Builds the sheet and wires it to follow the action runner and, if present, the helper activity
// lock, both through actionsChanged. The lock observer holds only a QPointer, so a notification
// after the sheet is gone does nothing. The observer is removed when the sheet is destroyed.
RemovalSheet* RemovalSheet::make(const RemovalRequest& request, AppModel& appModel, QWidget* parent) {
    auto* sheet = new RemovalSheet(request, servicesOf(appModel), parent);
    connect(&appModel, &AppModel::actionsChanged, sheet, &RemovalSheet::actionsChanged);
    if (const auto& lock = appModel.helperActivity()) {
        QPointer<RemovalSheet> guarded(sheet);
        const auto token = lock->observe([guarded] {
            if (guarded) {
                guarded->actionsChanged();
            }
        });
        connect(sheet, &QObject::destroyed, sheet, [lock, token] { lock->removeObserver(token); });
    }
    return sheet;
}

// Expects body to already carry the QVBoxLayout made in the constructor; the static_cast relies on
// that. Widgets are added in display order: running line, optional no-snapshot note, search
// status, list, unreadable note, summary.
void RemovalSheet::buildReview(QWidget* body) {
    auto* layout = static_cast<QVBoxLayout*>(body->layout());

    runningLine_ = new QWidget(body);
    auto* running = new QHBoxLayout(runningLine_);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(8);
    runningNotice_ = new NoticeList({}, runningLine_);
    runningNotice_->setObjectName(QStringLiteral("runningNotice"));
    running->addWidget(runningNotice_, 1);
    quit_ = new QPushButton(PlainText::buttonText(QStringLiteral("Beenden")), runningLine_);
    quit_->setObjectName(QStringLiteral("quitButton"));
    connect(quit_, &QPushButton::clicked, this, &RemovalSheet::quitApp);
    running->addWidget(quit_);
    layout->addWidget(runningLine_);

    // Without a snapshot the search cannot run, so this note is shown for the whole life of the
    // sheet.
    if (!model_->canSearch()) {
        noSnapshot_ = new InfoLabel(QStringLiteral("Die Reste-Suche ist erst nach dem ersten Scan möglich."), body);
        noSnapshot_->setObjectName(QStringLiteral("noSnapshotText"));
        layout->addWidget(noSnapshot_);
    }

    // The callback lets the status view start the search again through the model.
    searchStatus_ = new SearchStatusView(model_->search(), QStringLiteral("Reste werden gesucht …"),
                                         [this] { model_->startSearch(); }, body);
    searchStatus_->setObjectName(QStringLiteral("searchStatus"));
    layout->addWidget(searchStatus_);

    list_ = new LeftoverList(body);
    list_->setObjectName(QStringLiteral("removalList"));
    list_->setWidgetResizable(true);
    list_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Stretch 1 gives the list whatever height is left, within LeftoverList's 220 to 380 limits.
    layout->addWidget(list_, 1);

    unreadable_ = new NoticeList({}, body);
    unreadable_->setObjectName(QStringLiteral("unreadableNote"));
    layout->addWidget(unreadable_);

    // Summary and note share one block so they can be hidden together and given one accessible
    // name in renderSelection.
    summaryBlock_ = new QWidget(body);
    auto* summary = new QVBoxLayout(summaryBlock_);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(4);
    summary_ = PlainText::label({}, summaryBlock_);
    summary_->setObjectName(QStringLiteral("selectionSummary"));
    QFont medium = summary_->font();
    medium.setWeight(QFont::Medium);
    summary_->setFont(medium);
    summary->addWidget(summary_);
    summaryNote_ = secondaryLabel({}, summaryBlock_, 0.92);
    summaryNote_->setObjectName(QStringLiteral("selectionNote"));
    summary->addWidget(summaryNote_);
    layout->addWidget(summaryBlock_);
}

// Returns the full title, not the elided text on screen.
QString RemovalSheet::titleText() const {
    return title_->fullText();
}

QString RemovalSheet::pathText() const {
    return path_->path();
}

// One name per route branch of the constructor, and "removable" is the fallthrough.
QString RemovalSheet::routeName() const {
    const auto& route = model_->route().value;
    if (std::holds_alternative<ostrakit::RemovalRoute::VelmoraItself>(route)) {
        return QStringLiteral("velmoraItself");
    }
    if (std::holds_alternative<ostrakit::RemovalRoute::Homebrew>(route)) {
        return QStringLiteral("homebrew");
    }
    return QStringLiteral("removable");
}

void RemovalSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Every appearance searches anew and watches whether the application runs.
    if (confirm_ != nullptr) {
        model_->startSearch();
        model_->startWatchingRunningState();
    }
}

// QDialog routes accept and reject through done, so closing the sheet in any way stops the search
// and the running-state watch.
void RemovalSheet::done(int result) {
    // A search still running ends as cancelled and delivers nothing.
    model_->search().cancel();
    model_->stopWatchingRunningState();
    QDialog::done(result);
}

// A change in the runner or the helper lock only affects whether confirm can be enabled, so
// redrawing the selection is enough.
void RemovalSheet::actionsChanged() {
    renderSelection();
}

void RemovalSheet::renderSearch() {
    renderSelection();
}

// The rows are rebuilt whole from the current review: the old ones are discarded first. With no
// review, the list and summary hide, and only the confirm state is refreshed.
void RemovalSheet::renderReview() {
    if (list_ == nullptr) {
        return;
    }
    const auto& review = model_->review();
    list_->setVisible(review.has_value());
    summaryBlock_->setVisible(review.has_value());
    // The unreadable note shows only when there is a review and that review carries a note.
    unreadable_->setVisible(review && review->unreadableNote);
    if (rows_ != nullptr) {
        WidgetDisposal::discard(rows_);
        rows_ = nullptr;
    }
    if (!review) {
        renderSelection();
        fit_->fit();
        return;
    }
    unreadable_->setNotices(review->unreadableNote ? QStringList{PlainText::from(*review->unreadableNote)}
                                                   : QStringList{});
    // Created without a parent. The holder's layout and replaceContent below put it inside the
    // list.
    rows_ = new RemovalSelectionRows(SelectionBinding::of(model_.get()));
    rows_->setObjectName(QStringLiteral("removalRows"));
    rows_->addLeftoverSections(review->sections);
    // Without a policy, every grant and autostart item is offered as available.
    const ostrakit::ActionPolicy* policy = services_.model.policy.get();
    if (!review->grants.empty()) {
        rows_->addHeader(QStringLiteral("Berechtigungen zurücksetzen"));
        for (const ostrakit::PermissionGrant& grant : review->grants) {
            rows_->addGrant(grant, policy ? policy->availability(grant) : ostrakit::ActionAvailability::available());
        }
    }
    if (!review->autostartItems.empty()) {
        rows_->addHeader(QStringLiteral("Autostart-Einträge entfernen"));
        for (const ostrakit::AutostartItem& item : review->autostartItems) {
            rows_->addAutostartItem(item, policy ? policy->availability(item) : ostrakit::ActionAvailability::available());
        }
    }
    // The stretch below the rows keeps them at the top when the list area is taller than they are.
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->addWidget(rows_);
    holderLayout->addStretch(1);
    WidgetDisposal::replaceContent(list_, holder);
    renderSelection();
    fit_->fit();
}

// The line shows only while the app runs. A refused quit switches the notice to asking the user to
// quit it themselves. Both the sheet height and the confirm state are refreshed afterwards.
void RemovalSheet::renderRunning() {
    if (runningLine_ == nullptr) {
        return;
    }
    runningLine_->setVisible(model_->isAppRunning());
    const QString name = PlainText::isolated(request_.app.name);
    runningNotice_->setNotices(
        {model_->quitFailed()
             ? QStringLiteral("„%1“ läuft und hat das Beenden abgelehnt – bitte selbst beenden.").arg(name)
             : QStringLiteral("„%1“ läuft – zum Entfernen zuerst beenden.").arg(name)});
    renderSelection();
    fit_->fit();
}

// Empty on routes without a running line and while the line is hidden; otherwise the first notice.
QString RemovalSheet::runningNoticeText() const {
    if (runningLine_ == nullptr || runningLine_->isHidden()) {
        return {};
    }
    return runningNotice_->notices().value(0);
}

// Recomputes everything on each call. The summary comes from the review's current selection. The
// confirm title and note come from the removal confirmation of the current plan, and without a
// plan the default title is used. Whether confirm is enabled is left to the model, given whether
// the runner can start an action.
void RemovalSheet::renderSelection() {
    if (confirm_ == nullptr) {
        return;
    }
    const auto plan = model_->plan();
    const auto& review = model_->review();
    if (review) {
        summary_->setText(PlainText::from(review->selectionSummary(model_->selection())));
    }
    std::optional<ostrakit::ActionConfirmation> confirmation;
    if (plan) {
        confirmation = ostrakit::ActionConfirmation::removal(*plan, services_.model.home);
    }
    // The note hides when there is no plan or its confirmation has no note, and then the
    // accessible name below is the summary alone.
    summaryNote_->setVisible(confirmation && confirmation->note);
    if (confirmation && confirmation->note) {
        summaryNote_->setText(PlainText::from(*confirmation->note));
    }
    // Summary and note are read as one element.
    summaryBlock_->setAccessibleName(summaryNote_->isHidden()
                                         ? summary_->text()
                                         : summary_->text() + QStringLiteral(", ") + summaryNote_->text());
    const QString title = confirmation ? PlainText::from(confirmation->confirmTitle)
                                       : QStringLiteral("In den Papierkorb legen");
    confirm_->setText(PlainText::buttonText(title));
    confirm_->setAccessibleName(title);
    // This is false when there is no runner at all, and the model's canConfirm weighs it with its
    // own checks.
    const bool available = services_.actions != nullptr && services_.actions->canStartAction();
    confirm_->setEnabled(model_->canConfirm(available));
}

void RemovalSheet::quitApp() {
    // An absent terminate function counts as a refused quit, and so does a failed one. This
    // switches the running notice to its refused wording.
    const bool quit = services_.terminate && services_.terminate(request_.app);
    model_->setQuitFailed(!quit);
}

void RemovalSheet::confirmRemoval() {
    // What was drawn may be stale: the plan and the checks are taken again at the click.
    const auto plan = model_->plan();
    if (!plan || services_.actions == nullptr) {
        return;
    }
    if (!model_->canConfirm(services_.actions->canStartAction())) {
        return;
    }
    ostrakit::ActionRunner* actions = services_.actions;
    // The sheet is closed first, which through done cancels the search and the watch. The removal
    // then starts on the runner read beforehand, with the plan taken at the click.
    accept();
    actions->removeApp(*plan, ostrakit::ActionContext::apps);
}

}  // namespace velmora::app
