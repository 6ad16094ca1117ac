#include "Velmora/Screens/CleanupView.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "Ostrakit/Actions/ActionConfirmation.hpp"
#include "Ostrakit/Actions/ActionRunner.hpp"
#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/NoticeLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Models/CleanupModel.hpp"
#include "Velmora/Screens/RemovalSelectionRows.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {

namespace {

using Phase = CancellableSearch::Phase;

// The question before the cleanup runs. Return and Escape both cancel; the confirm button must be
// clicked.
class CleanupConfirmation : public QDialog {
  public:
    CleanupConfirmation(const ostrakit::ActionConfirmation& texts, QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("cleanupConfirmation"));
        setWindowTitle(PlainText::from(texts.title));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(10);
        auto* title = PlainText::label(PlainText::from(texts.title), this);
        title->setObjectName(QStringLiteral("confirmationTitle"));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        layout->addWidget(title);
        for (const auto& [text, name] : {std::pair{texts.message, "confirmationMessage"}, {texts.note, "confirmationNote"}}) {
            if (text) {
                auto* label = PlainText::label(PlainText::from(*text), this);
                label->setObjectName(QString::fromLatin1(name));
                label->setWordWrap(true);
                layout->addWidget(label);
            }
        }
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
        cancel->setObjectName(QStringLiteral("confirmationCancel"));
        cancel->setDefault(true);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(cancel);
        auto* confirm = new QPushButton(PlainText::from(texts.confirmTitle), this);
        confirm->setObjectName(QStringLiteral("confirmationConfirm"));
        confirm->setAutoDefault(false);
        Palette::setTextColor(confirm, Palette::red());
        connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
        buttons->addWidget(confirm);
        layout->addLayout(buttons);
        cancel->setFocus();
    }
};

}  // namespace

CleanupView::CleanupView(AppModel* appModel, Sources sources, QWidget* parent)
    : QWidget(parent), appModel_(appModel), sources_(std::move(sources)) {
    setObjectName(QStringLiteral("cleanupView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    banner_ = new QWidget(this);
    banner_->setObjectName(QStringLiteral("cleanupResultBanner"));
    auto* bannerLayout = new QHBoxLayout(banner_);
    bannerLayout->setContentsMargins(12, 12, 12, 0);
    bannerText_ = PlainText::label({}, banner_);
    bannerText_->setWordWrap(true);
    bannerLayout->addWidget(bannerText_, 1);
    auto* close = new QPushButton(SymbolIcons::icon("xmark", Palette::secondaryText()), QString(), banner_);
    close->setObjectName(QStringLiteral("resultClose"));
    close->setAccessibleName(QStringLiteral("Meldung schließen"));
    close->setToolTip(QStringLiteral("Meldung schließen"));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, [this] {
        if (sources_.actions) {
            sources_.actions->dismissResult();
        }
    });
    bannerLayout->addWidget(close, 0, Qt::AlignTop);
    layout->addWidget(banner_);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(12);
    searchButton_ = new QPushButton(QStringLiteral("Reste gelöschter Apps suchen"), this);
    searchButton_->setObjectName(QStringLiteral("cleanupSearchButton"));
    connect(searchButton_, &QPushButton::clicked, this, &CleanupView::startSearch);
    header->addWidget(searchButton_);
    header->addStretch(1);
    summary_ = PlainText::label({}, this);
    summary_->setObjectName(QStringLiteral("cleanupSummary"));
    summary_->setWordWrap(true);
    summary_->setMaximumHeight(summary_->fontMetrics().lineSpacing() * 2 + 2);
    Palette::dim(summary_);
    header->addWidget(summary_);
    auto* trash = new QHBoxLayout;
    trash->setSpacing(6);
    trashButton_ = new QPushButton(this);
    trashButton_->setObjectName(QStringLiteral("cleanupTrashButton"));
    Palette::setTextColor(trashButton_, Palette::red());
    connect(trashButton_, &QPushButton::clicked, this, &CleanupView::requestRemoval);
    trash->addWidget(trashButton_);
    progress_ = new BusyIndicator(14, this);
    progress_->setObjectName(QStringLiteral("cleanupProgress"));
    progress_->setAccessibleName(QStringLiteral("Aktion läuft"));
    trash->addWidget(progress_);
    header->addLayout(trash);
    layout->addLayout(header);

    status_ = new QWidget(this);
    status_->setObjectName(QStringLiteral("cleanupSearchStatus"));
    auto* status = new QHBoxLayout(status_);
    status->setContentsMargins(12, 0, 12, 12);
    status->setSpacing(8);
    statusSpinner_ = new BusyIndicator(14, status_);
    status->addWidget(statusSpinner_);
    statusText_ = PlainText::label({}, status_);
    Palette::dim(statusText_);
    status->addWidget(statusText_, 1);
    statusButton_ = new QPushButton(status_);
    statusButton_->setObjectName(QStringLiteral("cleanupSearchStatusButton"));
    connect(statusButton_, &QPushButton::clicked, this, [this] {
        if (sources_.cleanup->search().phase() == Phase::searching) {
            sources_.cleanup->search().cancel();
        } else {
            startSearch();
        }
    });
    status->addWidget(statusButton_);
    layout->addWidget(status_);

    outdated_ = new QWidget(this);
    outdated_->setObjectName(QStringLiteral("cleanupOutdatedNotice"));
    auto* outdated = new QHBoxLayout(outdated_);
    outdated->setContentsMargins(12, 0, 12, 12);
    outdated->setSpacing(8);
    outdated->addWidget(new NoticeLabel(QStringLiteral("Das Ergebnis ist veraltet – Apps haben sich seit der Suche "
                                                       "geändert oder sie liegt länger zurück. Bitte erneut suchen."),
                                        outdated_),
                        1);
    outdatedButton_ = new QPushButton(QStringLiteral("Erneut suchen"), outdated_);
    outdatedButton_->setObjectName(QStringLiteral("cleanupOutdatedSearchButton"));
    connect(outdatedButton_, &QPushButton::clicked, this, &CleanupView::startSearch);
    outdated->addWidget(outdatedButton_);
    layout->addWidget(outdated_);

    notes_ = new QWidget(this);
    notes_->setObjectName(QStringLiteral("cleanupNotes"));
    auto* notes = new QVBoxLayout(notes_);
    notes->setContentsMargins(12, 0, 12, 12);
    notes->setSpacing(4);
    layout->addWidget(notes_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    Palette::setTextColor(divider, Palette::separator());
    layout->addWidget(divider);

    auto* content = new QWidget(this);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    placeholder_ = new EmptyStateWidget(content);
    placeholder_->setObjectName(QStringLiteral("cleanupPlaceholder"));
    stack->addWidget(placeholder_);
    list_ = new QScrollArea(content);
    list_->setObjectName(QStringLiteral("cleanupList"));
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    stack->addWidget(list_, 1);
    stack->addStretch(0);
    layout->addWidget(content, 1);

    CleanupModel* cleanup = sources_.cleanup;
    connect(cleanup, &CleanupModel::presentationChanged, this, [this] {
        renderPage();
        render();
    });
    connect(cleanup, &CleanupModel::selectionChanged, this, [this] {
        if (rows_ != nullptr) {
            rows_->refresh();
        }
        render();
    });
    connect(cleanup, &CleanupModel::expiredChanged, this, &CleanupView::render);
    connect(&cleanup->search(), &CancellableSearch::phaseChanged, this, &CleanupView::render);
    connect(appModel_, &AppModel::monitoringChanged, this, &CleanupView::render);
    renderPage();
    render();
    renderBanner();
}

CleanupView::~CleanupView() = default;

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

void CleanupView::startSearch() {
    if (const auto& snapshot = appModel_->monitoring().snapshot) {
        sources_.cleanup->startSearch(snapshot);
    }
}

void CleanupView::actionsChanged() {
    renderBanner();
    render();
}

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

    const auto plan = cleanup.plan();
    const QString title = plan ? PlainText::from(ostrakit::ActionConfirmation::removal(*plan, sources_.home).confirmTitle)
                               : QStringLiteral("In den Papierkorb legen");
    trashButton_->setText(title + QStringLiteral(" …"));
    const bool canStart = sources_.actions != nullptr && sources_.actions->canStartAction();
    trashButton_->setEnabled(plan && !plan->isEmpty() && canStart && phase != Phase::searching && !stale);
    const bool running = sources_.actions != nullptr && sources_.actions->runningRecordID() &&
                         *sources_.actions->runningRecordID() == ostrakit::RemovalPlan::cleanupID;
    progress_->setVisible(running);

    status_->setVisible(phase == Phase::searching || phase == Phase::cancelled);
    statusSpinner_->setVisible(phase == Phase::searching);
    if (phase == Phase::searching) {
        statusText_->setText(QStringLiteral("Reste gelöschter Apps werden gesucht …"));
        statusButton_->setText(QStringLiteral("Suche abbrechen"));
    } else if (phase == Phase::cancelled) {
        statusText_->setText(QStringLiteral("Suche abgebrochen – es wird nichts angeboten."));
        statusButton_->setText(QStringLiteral("Erneut suchen"));
    }

    outdated_->setVisible(stale);
    outdatedButton_->setEnabled(phase != Phase::searching && hasSnapshot);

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
    qDeleteAll(notes_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    grantLabels_.clear();
    settingsButtons_.clear();
    rows_ = nullptr;
    if (QWidget* old = list_->takeWidget()) {
        old->deleteLater();
    }
    int noteCount = 0;
    if (page) {
        for (const auto& note : {page->coverageNote, page->unreadableNote}) {
            if (note) {
                auto* label = new NoticeLabel(PlainText::from(*note), notes_);
                label->setObjectName(QStringLiteral("cleanupNote"));
                notes_->layout()->addWidget(label);
                ++noteCount;
            }
        }
    }
    notes_->setVisible(noteCount > 0);
    if (!page || page->isEmpty()) {
        return;
    }

    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(12, 4, 12, 12);
    rows_ = new RemovalSelectionRows([this]() -> const ostrakit::RemovalSelection& { return sources_.cleanup->selection(); },
                                     [this](ostrakit::RemovalSelection selection) {
                                         sources_.cleanup->setSelection(std::move(selection));
                                     },
                                     holder);
    rows_->setObjectName(QStringLiteral("cleanupRows"));
    for (const auto& group : page->groups) {
        rows_->addHeader(PlainText::from(group.identifier), PlainText::from(group.sizeText));
        for (const ostrakit::LeftoverSection& section : group.sections) {
            for (const ostrakit::LeftoverRow& row : section.rows) {
                rows_->addLeftover(row, section.title());
            }
        }
    }
    if (!page->autostartItems.empty()) {
        rows_->addHeader(QStringLiteral("Autostart-Einträge ohne Programm"));
        for (const ostrakit::AutostartItem& item : page->autostartItems) {
            // Items whose program is gone are what the search looks for; the plan still runs them past
            // the policy.
            rows_->addAutostartItem(item, ostrakit::ActionAvailability::available());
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
            auto* text = PlainText::label(PlainText::from(grant.client.displayName) + QStringLiteral(" · ") +
                                              RemovalSelectionRows::serviceTitle(grant),
                                          line);
            grantLabels_ << text;
            lineLayout->addWidget(text);
            lineLayout->addStretch(1);
            if (const auto url = ostrakit::PermissionService::forID(grant.service).settingsURL()) {
                auto* open = new QPushButton(QStringLiteral("In Systemeinstellungen öffnen"), line);
                open->setFlat(true);
                Palette::setTextColor(open, Palette::accent());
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

void CleanupView::renderBanner() {
    std::optional<ostrakit::ActionOutcomePresentation> result;
    if (sources_.actions) {
        result = sources_.actions->result(ostrakit::ActionContext::cleanup);
    }
    banner_->setVisible(result.has_value());
    if (result) {
        bannerText_->setText(PlainText::from(result->text));
        Palette::setTextColor(bannerText_, Palette::tone(result->tone));
    }
}

QString CleanupView::resultText() const {
    return banner_->isHidden() ? QString() : bannerText_->text();
}

QStringList CleanupView::notes() const {
    QStringList texts;
    for (auto* notice : notes_->findChildren<NoticeLabel*>(Qt::FindDirectChildrenOnly)) {
        texts << notice->text();
    }
    return texts;
}

bool CleanupView::isPlaceholderShown() const {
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
    const auto plan = sources_.cleanup->plan();
    if (!plan || confirmation_ != nullptr) {
        return;
    }
    pendingPlan_ = plan;
    auto* dialog = new CleanupConfirmation(ostrakit::ActionConfirmation::removal(*plan, sources_.home), this);
    confirmation_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The sheet keeps the plan it was opened with.
    connect(dialog, &QDialog::finished, this, [this, kept = *plan](int answer) {
        pendingPlan_.reset();
        confirmation_ = nullptr;
        if (answer == QDialog::Accepted) {
            performRemoval(kept);
        }
    });
    dialog->open();
}

void CleanupView::performRemoval(const ostrakit::RemovalPlan& plan) {
    // The result may have grown outdated while the confirmation was up.
    if (isResultStale() || sources_.actions == nullptr) {
        return;
    }
    QPointer<CleanupView> self(this);
    sources_.actions->removeApp(plan, ostrakit::ActionContext::cleanup, [self] {
        // A new search over the state after the removal; the old page no longer holds.
        if (self) {
            self->startSearch();
        }
    });
}

}  // namespace velmora::app
