/*
 * Runs the cleanup screen: a button starts a search for leftovers of removed apps over the latest
 * monitoring snapshot, and the page it finds is shown as selectable rows under a trash button that
 * removes the selection after a confirmation. Two paths redraw it: renderPage rebuilds the
 * scrolled rows and the notes only when the model's presentation changes, while render recomputes
 * the enabled states, summary, placeholder and outdated notice on every change of selection,
 * expiry, search phase, monitoring or actions. A confirmed removal checks staleness again, goes
 * through the action runner and, when the runner reports back, starts a fresh search.
 */
#include "Velmora/Screens/CleanupView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "Ostrakit/Actions/ActionConfirmation.hpp"
#include "Ostrakit/HelperClient/HelperActivityLock.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Platform/Workspace.hpp"
#include "Velmora/Components/ButtonLook.hpp"
#include "Velmora/Components/ActionConfirmationSheet.hpp"
#include "Velmora/Components/ActionResultContainer.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/ConfirmedAction.hpp"
#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/NoticeList.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/ScrollPane.hpp"
#include "Velmora/Components/SearchStatusView.hpp"
#include "Velmora/Components/SelectionToggleRow.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Models/CleanupModel.hpp"
#include "Velmora/Screens/RemovalSelectionRows.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {

namespace {

using Phase = CancellableSearch::Phase;

}  // namespace

// Gathers the sources from the application model: its cleanup model, action runner, home, a
// settings opener and a policy built from the root. Then it delegates to the second constructor,
// so every widget exists before the connections made below.
CleanupView::CleanupView(AppModel* appModel, QWidget* parent)
    : CleanupView(appModel,
                  Sources{&appModel->cleanup(), &appModel->actions(), appModel->home(),
                          [workspace = appModel->workspace()](const std::string& url) {
                              // The workspace is captured when the view is built; without one, a
                              // settings link does nothing.
                              if (workspace) {
                                  workspace->openSettingsLink(url);
                              }
                          },
                          std::make_shared<const ostrakit::ActionPolicy>(appModel->root())},
                  parent) {
    // Runner changes reach actionsChanged, which refreshes the result banner and then re-renders
    // the buttons and progress.
    connect(appModel, &AppModel::actionsChanged, this, &CleanupView::actionsChanged);
    // Helper maintenance holds the same lock as an action, without the runner saying so.
    lock_ = appModel->helperActivity();
    if (lock_) {
        // The lock's callback may come after this view is gone; the QPointer makes it do nothing
        // then, and the destructor also removes the observer.
        QPointer<CleanupView> self(this);
        lockToken_ = lock_->observe([self] {
            if (self) {
                self->actionsChanged();
            }
        });
    }
}

// Builds the whole page from the given sources. It connects neither to the application's action
// changes nor to the helper lock; only the first constructor does that.
CleanupView::CleanupView(AppModel* appModel, Sources sources, QWidget* parent)
    : QWidget(parent), appModel_(appModel), sources_(std::move(sources)) {
    setObjectName(QStringLiteral("cleanupView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The page is handed to the result container, and the container, not the page, is what this
    // view's layout holds.
    container_ = new ActionResultContainer(sources_.actions, ostrakit::ActionContext::cleanup, page, this);
    // The opener in the sources may be empty; the link is then dropped.
    connect(container_, &ActionResultContainer::openSettingsRequested, this, [this](const QString& url) {
        if (sources_.openSettings) {
            sources_.openSettings(url.toStdString());
        }
    });
    layout->addWidget(container_, 1);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(12);
    searchButton_ =
        new QPushButton(PlainText::buttonText(QStringLiteral("Reste gelöschter Apps suchen")), page);
    searchButton_->setObjectName(QStringLiteral("cleanupSearchButton"));
    connect(searchButton_, &QPushButton::clicked, this, &CleanupView::startSearch);
    header->addWidget(searchButton_);
    summary_ = PlainText::label({}, page);
    summary_->setObjectName(QStringLiteral("cleanupSummary"));
    summary_->setWordWrap(true);
    // Limits the summary to two lines plus two pixels; with a line spacing of 16 that is 34
    // pixels, so text past the second line is cut off rather than growing the header.
    summary_->setMaximumHeight(summary_->fontMetrics().lineSpacing() * 2 + 2);
    // The summary takes the room between the buttons, so it stays on one line wherever that line fits,
    // and stands beside the button it sums up for.
    summary_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Palette::dim(summary_);
    header->addWidget(summary_, 1);
    auto* trash = new QHBoxLayout;
    trash->setSpacing(6);
    trashButton_ = new QPushButton(page);
    trashButton_->setObjectName(QStringLiteral("cleanupTrashButton"));
    ButtonLook::destructive(trashButton_);
    connect(trashButton_, &QPushButton::clicked, this, &CleanupView::requestRemoval);
    trash->addWidget(trashButton_);
    progress_ = new BusyIndicator(14, page);
    progress_->setObjectName(QStringLiteral("cleanupProgress"));
    progress_->setAccessibleName(QStringLiteral("Aktion läuft"));
    trash->addWidget(progress_);
    header->addLayout(trash);
    column->addLayout(header);

    auto* statusArea = new QWidget(page);
    auto* statusPadding = new QVBoxLayout(statusArea);
    statusPadding->setContentsMargins(12, 0, 12, 0);
    // The status view follows the cleanup model's search itself; its retry callback goes through
    // startSearch, so it also does nothing without a snapshot.
    status_ = new SearchStatusView(sources_.cleanup->search(), QStringLiteral("Reste gelöschter Apps werden gesucht …"),
                                   [this] { startSearch(); }, statusArea);
    status_->setObjectName(QStringLiteral("cleanupSearchStatus"));
    statusPadding->addWidget(status_);
    column->addWidget(statusArea);

    // Hidden or shown only by render, from isResultStale; its button starts the same search as the
    // header's.
    outdated_ = new QWidget(page);
    outdated_->setObjectName(QStringLiteral("cleanupOutdatedNotice"));
    auto* outdated = new QHBoxLayout(outdated_);
    outdated->setContentsMargins(12, 0, 12, 12);
    outdated->setSpacing(8);
    outdated->addWidget(new NoticeList({QStringLiteral("Das Ergebnis ist veraltet – Apps haben sich seit der Suche "
                                                       "geändert oder sie liegt länger zurück. Bitte erneut suchen.")},
                                       outdated_),
                        1);
    outdatedButton_ = new QPushButton(PlainText::buttonText(QStringLiteral("Erneut suchen")), outdated_);
    outdatedButton_->setObjectName(QStringLiteral("cleanupOutdatedSearchButton"));
    connect(outdatedButton_, &QPushButton::clicked, this, &CleanupView::startSearch);
    outdated->addWidget(outdatedButton_);
    column->addWidget(outdated_);

    auto* notesArea = new QWidget(page);
    auto* notesPadding = new QVBoxLayout(notesArea);
    notesPadding->setContentsMargins(12, 0, 12, 12);
    notes_ = new NoticeList({}, notesArea);
    notes_->setObjectName(QStringLiteral("cleanupNotes"));
    notesPadding->addWidget(notes_);
    // Kept so renderPage can hide the padded area with the list, not leave its margins behind when
    // there are no notes.
    notesArea_ = notesArea;
    column->addWidget(notesArea);

    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    Palette::setTextColor(divider, Palette::separator());
    column->addWidget(divider);

    auto* content = new QWidget(page);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    placeholder_ = new EmptyStateWidget(content);
    placeholder_->setObjectName(QStringLiteral("cleanupPlaceholder"));
    stack->addWidget(placeholder_, 1);
    list_ = new QScrollArea(content);
    list_->setObjectName(QStringLiteral("cleanupList"));
    ScrollPane::setUp(list_);
    stack->addWidget(list_, 1);
    // The placeholder and the list both stretch; render never shows both at once, so the one shown
    // takes the room.
    stack->addStretch(0);
    column->addWidget(content, 1);

    CleanupModel* cleanup = sources_.cleanup;
    // The rows are rebuilt before render runs, because render's choice between placeholder and
    // list reads the same presentation.
    connect(cleanup, &CleanupModel::presentationChanged, this, [this] {
        renderPage();
        render();
    });
    // These changes touch only states and texts, so the rows are kept and only render runs.
    connect(cleanup, &CleanupModel::selectionChanged, this, &CleanupView::render);
    connect(cleanup, &CleanupModel::expiredChanged, this, &CleanupView::render);
    connect(&cleanup->search(), &CancellableSearch::phaseChanged, this, &CleanupView::render);
    connect(appModel_, &AppModel::monitoringChanged, this, &CleanupView::render);
    // The confirmation is worded from the plan and the home folder; render words the trash button
    // from the same confirmation, so the button and the sheet carry one title.
    remove_ = std::make_unique<ConfirmedAction<ostrakit::RemovalPlan>>(
        this,
        [this](const ostrakit::RemovalPlan& plan) { return ostrakit::ActionConfirmation::removal(plan, sources_.home); },
        [this](const ostrakit::RemovalPlan& plan) { performRemoval(plan); });
    renderPage();
    render();
}

// Only the first constructor sets the lock, so a view built from sources alone has no observer to
// remove.
CleanupView::~CleanupView() {
    if (lock_) {
        lock_->removeObserver(lockToken_);
    }
}

// No result is never stale, since nothing is shown to be outdated. A result without a snapshot, or
// an expired one, is stale before the comparison, so isOutdated is only ever called with a
// snapshot.
bool CleanupView::isResultStale() const {
    const auto& result = sources_.cleanup->result();
    if (!result) {
        return false;
    }
    const auto& snapshot = appModel_->monitoring().snapshot;
    if (!snapshot) {
        return true;
    }
    if (sources_.cleanup->isExpired()) {
        return true;
    }
    return result->isOutdated(*snapshot);
}

// Without a snapshot nothing starts; render disables both search buttons in that case.
void CleanupView::startSearch() {
    if (const auto& snapshot = appModel_->monitoring().snapshot) {
        sources_.cleanup->startSearch(snapshot);
    }
}

void CleanupView::actionsChanged() {
    container_->refresh();
    render();
}

// All states come from the model, the runner and the monitoring state on each call; nothing from
// an earlier render is kept.
void CleanupView::render() {
    CleanupModel& cleanup = *sources_.cleanup;
    const bool hasSnapshot = appModel_->monitoring().snapshot != nullptr;
    const Phase phase = cleanup.search().phase();
    const bool stale = isResultStale();

    searchButton_->setEnabled(phase != Phase::searching && hasSnapshot);
    searchButton_->setToolTip(hasSnapshot ? QStringLiteral("Sucht nur – entfernt nichts")
                                          : QStringLiteral("Erst nach dem ersten Scan möglich"));

    const auto& page = cleanup.presentation();
    summary_->setVisible(page && !page->isEmpty());
    if (page && !page->isEmpty()) {
        summary_->setText(PlainText::from(page->selectionSummary(cleanup.selection())));
    }

    // The trash button needs a non-empty plan, a runner that can start, no search under way and a
    // result that is not stale; a plan of three items during a search, for example, leaves it
    // disabled.
    const auto plan = cleanup.plan();
    const QString title = plan ? PlainText::from(ostrakit::ActionConfirmation::removal(*plan, sources_.home).confirmTitle)
                               : QStringLiteral("In den Papierkorb legen");
    trashButton_->setText(PlainText::buttonText(title + QStringLiteral(" …")));
    const bool canStart = sources_.actions != nullptr && sources_.actions->canStartAction();
    trashButton_->setEnabled(plan && !plan->isEmpty() && canStart && phase != Phase::searching && !stale);
    // Only a run for the cleanup identifier shows the indicator; an action running for any other
    // record leaves it hidden here.
    const bool running = sources_.actions != nullptr && sources_.actions->runningRecordID() &&
                         *sources_.actions->runningRecordID() == ostrakit::RemovalPlan::cleanupID;
    progress_->setVisible(running);


    outdated_->setVisible(stale);
    outdatedButton_->setEnabled(phase != Phase::searching && hasSnapshot);

    // Four cases: an empty page shows "none found", a page with content shows the list, no page
    // while idle shows "not yet searched", and no page in any other phase hides both, leaving the
    // status view to speak.
    if (page && page->isEmpty()) {
        placeholder_->setContent("checkmark.circle", QStringLiteral("Keine Reste gefunden"),
                                 QStringLiteral("Velmora hat keine Reste gelöschter Apps gefunden."));
        placeholder_->show();
        list_->hide();
    } else if (page) {
        placeholder_->hide();
        list_->show();
    } else if (phase == Phase::idle) {
        placeholder_->setContent("trash.circle", QStringLiteral("Noch nicht gesucht"),
                                 QStringLiteral("Velmora sucht Reste gelöschter Apps nur auf Knopfdruck. Entfernt wird "
                                                "erst nach deiner Bestätigung."));
        placeholder_->show();
        list_->hide();
    } else {
        placeholder_->hide();
        list_->hide();
    }
}

void CleanupView::renderPage() {
    CleanupModel& cleanup = *sources_.cleanup;
    const auto& page = cleanup.presentation();
    // The stored labels, buttons and rows pointer are cleared before the old holder is taken out
    // of the scroll area and deleted later, so the accessors below never hand out widgets that are
    // about to go.
    grantLabels_.clear();
    settingsButtons_.clear();
    rows_ = nullptr;
    if (QWidget* old = list_->takeWidget()) {
        old->deleteLater();
    }
    QStringList notes;
    if (page) {
        // Each note is optional; both can show, coverage first.
        for (const auto& note : {page->coverageNote, page->unreadableNote}) {
            if (note) {
                notes << PlainText::from(*note);
            }
        }
    }
    notes_->setNotices(notes);
    notesArea_->setVisible(!notes.isEmpty());
    // An absent or empty page updates only the notes and leaves the scroll area without a widget.
    if (!page || page->isEmpty()) {
        return;
    }

    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(12, 4, 12, 12);
    // The rows read and change the selection through the cleanup model, whose selectionChanged
    // then triggers render.
    rows_ = new RemovalSelectionRows(SelectionBinding::of(sources_.cleanup), holder);
    rows_->setObjectName(QStringLiteral("cleanupRows"));
    for (const auto& group : page->groups) {
        rows_->addHeader(PlainText::isolated(group.identifier), PlainText::from(group.sizeText));
        for (const ostrakit::LeftoverSection& section : group.sections) {
            rows_->addLeftovers(section);
        }
    }
    if (!page->autostartItems.empty()) {
        rows_->addHeader(QStringLiteral("Autostart-Einträge ohne Programm"));
        for (const ostrakit::AutostartItem& item : page->autostartItems) {
            // Without a policy every autostart item counts as available.
            rows_->addAutostartItem(item, sources_.policy ? sources_.policy->availability(item)
                                                          : ostrakit::ActionAvailability::available());
        }
    }
    if (!page->grants.empty()) {
        rows_->addHeader(QStringLiteral("Berechtigungen entfernter Apps"));
        for (const ostrakit::PermissionGrant& grant : page->grants) {
            auto* line = new QWidget;
            line->setObjectName(QStringLiteral("cleanupGrantRow"));
            auto* lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(0, 0, 0, 0);
            lineLayout->setSpacing(8);
            auto* text = PlainText::label(PlainText::isolated(grant.client.displayName) +
                                              QStringLiteral(" · ") + SelectionToggleRow::serviceTitle(grant),
                                          line);
            grantLabels_ << text;
            lineLayout->addWidget(text);
            lineLayout->addStretch(1);
            // A settings button appears only when the grant's service has a settings link; the
            // link is copied into the handler.
            if (const auto url = ostrakit::PermissionService::forID(grant.service).settingsURL()) {
                auto* open = new QPushButton(
                    PlainText::buttonText(QStringLiteral("In Systemeinstellungen öffnen")), line);
                ButtonLook::link(open);
                connect(open, &QPushButton::clicked, this, [this, link = *url] {
                    if (sources_.openSettings) {
                        sources_.openSettings(link);
                    }
                });
                settingsButtons_ << open;
                lineLayout->addWidget(open);
            }
            rows_->addWidget(line);
        }
        // The grants note is added only under the grants header, so it never shows without grants.
        if (page->grantsNote) {
            auto* note = PlainText::label(PlainText::from(*page->grantsNote));
            note->setObjectName(QStringLiteral("cleanupGrantsNote"));
            note->setWordWrap(true);
            Palette::dim(note);
            rows_->addWidget(note);
        }
    }
    holderLayout->addWidget(rows_);
    holderLayout->addStretch(1);
    list_->setWidget(holder);
}

QStringList CleanupView::notes() const {
    // Reads whether the area was hidden, not whether it is visible, so the answer holds before
    // this view is shown.
    return notesArea_->isHidden() ? QStringList{} : notes_->notices();
}

bool CleanupView::isPlaceholderShown() const {
    // Uses isHidden for the same reason: it reports render's decision even while the view is off
    // screen.
    return !placeholder_->isHidden();
}

QStringList CleanupView::grantTexts() const {
    QStringList texts;
    for (QLabel* label : grantLabels_) {
        texts << label->text();
    }
    return texts;
}

QList<QPushButton*> CleanupView::settingsButtons() const {
    return settingsButtons_;
}

void CleanupView::requestRemoval() {
    // The sheet keeps the plan it was opened with.
    if (const auto plan = sources_.cleanup->plan()) {
        // Without a plan no sheet opens.
        remove_->request(*plan);
    }
}

const std::optional<ostrakit::RemovalPlan>& CleanupView::pendingPlan() const {
    return remove_->pending();
}

ActionConfirmationSheet* CleanupView::confirmation() const {
    return remove_->sheet();
}

void CleanupView::performRemoval(const ostrakit::RemovalPlan& plan) {
    // The result may have grown outdated while the confirmation was up.
    if (isResultStale() || sources_.actions == nullptr) {
        return;
    }
    QPointer<CleanupView> self(this);
    // The completion callback may come after this view is gone; the QPointer then skips the new
    // search.
    sources_.actions->removeApp(plan, ostrakit::ActionContext::cleanup, [self] {
        // A new search over the state after the removal; the old page no longer holds.
        if (self) {
            self->startSearch();
        }
    });
}

}  // namespace velmora::app
