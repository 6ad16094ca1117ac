/*
 * Lays out a three-column grid of sample components, each group under a headline made by group(),
 * with a full-width row of every symbol below. The samples get fixed texts, tones and states,
 * including the very long longPath, so wrapping and eliding can be compared. Windows such as
 * confirmation sheets pass through embedded() to become plain children before they enter the grid.
 * The two CancellableSearch objects are members rather than locals, so they live as long as the
 * page that shows their status views.
 */
#include "Velmora/Screenshots/ComponentsGallery.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "Velmora/Components/ActionConfirmationSheet.hpp"
#include "Velmora/Components/ActionResultBanner.hpp"
#include "Velmora/Components/AutostartStatusRow.hpp"
#include "Velmora/Components/ConfirmationButtonRow.hpp"
#include "Velmora/Components/FilterMenu.hpp"
#include "Velmora/Components/InfoLabel.hpp"
#include "Velmora/Components/LeftoverSectionsList.hpp"
#include "Velmora/Components/ListDetailSplit.hpp"
#include "Velmora/Components/NoFilterMatchesView.hpp"
#include "Velmora/Components/NoSelectionView.hpp"
#include "Velmora/Components/NoticeList.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PathText.hpp"
#include "Velmora/Components/RecordBadgesRow.hpp"
#include "Velmora/Components/RecordHints.hpp"
#include "Velmora/Components/SearchStatusView.hpp"
#include "Velmora/Components/SectionHeader.hpp"
#include "Velmora/Components/SelectionToggleRow.hpp"
#include "Velmora/Components/SigningLabel.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Components/TextStyle.hpp"
#include "Velmora/Models/CancellableSearch.hpp"

namespace velmora::app {

namespace {

using ostrakit::PresentationTone;
using ostrakit::RecordBadge;
using Severity = ostrakit::RiskFinding::Severity;

// One path long enough to overflow any column. It is reused in a banner detail, a path label and a
// leftover row.
const std::string longPath = "/Users/anna/Library/Application Support/com.example.VeryLongVendorName.Notes/"
                             "Containers/Shared/Documents/Archive/2026/Backups/Notizen-Sicherung-vom-Dezember.plist";

// A titled group of the page.
QVBoxLayout* group(QGridLayout* grid, int row, int column, const QString& title, QWidget* page) {
    // The box is parented to the page. Its layout is returned so that callers add their samples
    // below the headline.
    auto* box = new QWidget(page);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* caption = new QLabel(title, box);
    TextStyle::apply(caption, TextStyle::Kind::headline);
    layout->addWidget(caption);
    // Qt::AlignTop keeps a short group at the top of its cell instead of stretching it beside a
    // taller group in the same row.
    grid->addWidget(box, row, column, Qt::AlignTop);
    return layout;
}

QWidget* embedded(QWidget* window) {
    // Setting only Qt::Widget drops the window type, so the widget draws inside the page instead
    // of opening a window of its own.
    window->setWindowFlags(Qt::Widget);
    // As a window it is as tall as its wrapped texts need at its width; the page's grid would give it
    // only its size hint and squeeze the texts.
    if (window->hasHeightForWidth()) {
        // The minimum is computed once, at the width the widget has at this moment; later resizes
        // do not update it.
        window->setMinimumHeight(window->heightForWidth(window->width()));
    }
    // Both settings together make the widget paint its own background, so the sample stands out
    // from the page the way its window would.
    window->setAttribute(Qt::WA_StyledBackground);
    window->setAutoFillBackground(true);
    return window;
}

ostrakit::LeftoverRow leftover(const std::string& path, ostrakit::LeftoverKind kind,
                               ostrakit::LeftoverConfidence confidence, std::optional<std::string> note = {}) {
    ostrakit::LeftoverCandidate candidate;
    candidate.path = path;
    candidate.kind = kind;
    candidate.confidence = confidence;
    // Every sample row gets 48,300,000 bytes; the two rows of the cache section add up to the 96,6
    // MB shown in its header.
    candidate.size = ostrakit::FileSize::ofBytes(48'300'000);
    candidate.note = std::move(note);
    return ostrakit::LeftoverRow(candidate, false, "/Users/anna");
}

}  // namespace

ComponentsGallery::~ComponentsGallery() = default;

// The scheduler lambdas discard the function they receive, so no work handed to them ever runs.
// Each search therefore stays in whatever state the constructor leaves it in.
ComponentsGallery::ComponentsGallery(QWidget* parent)
    : QWidget(parent),
      running_(std::make_unique<CancellableSearch>([](std::function<void()>) {})),
      cancelled_(std::make_unique<CancellableSearch>([](std::function<void()>) {})) {
    setObjectName(QStringLiteral("componentsGallery"));
    setAutoFillBackground(true);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    // Each of the three columns is at least 460 pixels wide, so long texts wrap instead of
    // squeezing a neighbouring column.
    for (int column = 0; column < 3; ++column) {
        grid->setColumnMinimumWidth(column, 460);
    }

    // Column 1: confirmations and outcomes.
    QVBoxLayout* sheets = group(grid, 0, 0, QStringLiteral("Bestätigung"), this);
    // The first sheet fills both optional texts and passes true; the second leaves them empty and
    // passes false, so both layouts appear.
    sheets->addWidget(embedded(new ActionConfirmationSheet(
        {"„Notizen“ entfernen?", "Die App und 4 Objekte (48,3 MB) werden in den Papierkorb gelegt.",
         "Zwei Berechtigungen werden zurückgesetzt.", "Entfernen", true},
        this)));
    sheets->addWidget(embedded(new ActionConfirmationSheet(
        {"Autostart-Eintrag „com.example.agent“ deaktivieren?", std::nullopt, std::nullopt, "Deaktivieren", false},
        this)));
    // One row has a confirm button and one has only its dismiss button (nullopt). All callbacks
    // are no-ops.
    sheets->addWidget(new ConfirmationButtonRow(
        QStringLiteral("Abbrechen"),
        ConfirmationButtonRow::Confirm{QStringLiteral("Auswahl entfernen"), true, false, [] {}}, [] {}, this));
    sheets->addWidget(new ConfirmationButtonRow(QStringLiteral("Schließen"), std::nullopt, [] {}, this));

    QVBoxLayout* banners = group(grid, 1, 0, QStringLiteral("Ergebnis"), this);
    // One outcome per tone. The third carries a link; the fourth has three detail lines, the last
    // being longPath twice over, to show the longest detail wrapping.
    const ostrakit::ActionOutcomePresentation outcomes[] = {
        {"„com.example.agent“ wurde deaktiviert.", PresentationTone::positive, std::nullopt, {}},
        {"Die Firewall wurde eingeschaltet, die Prüfung steht noch aus.", PresentationTone::neutral, std::nullopt, {}},
        {"Kamera-Berechtigung zurückgesetzt, aber noch nicht bestätigt.", PresentationTone::warning,
         "x-apple.systempreferences:com.apple.preference.security", {}},
        {"Entfernen teilweise fehlgeschlagen.", PresentationTone::critical, std::nullopt,
         {"~/Library/Caches/com.example.notes: Keine Berechtigung", "Kamera: tccutil meldete einen Fehler",
          longPath + ": " + longPath}},
    };
    for (const auto& outcome : outcomes) {
        // Each banner is created empty and then filled through setResult.
        auto* banner = new ActionResultBanner(this);
        banner->setResult(outcome);
        banners->addWidget(banner);
    }

    // Column 2: badges, hints, signatures, texts.
    QVBoxLayout* badges = group(grid, 0, 1, QStringLiteral("Markierungen und Hinweise"), this);
    // The new badge, review at each of the three severities and cleanup are shown side by side in
    // a single row.
    badges->addWidget(new RecordBadgesRow(
        {RecordBadge::makeNew(), RecordBadge::review(Severity::low), RecordBadge::review(Severity::medium),
         RecordBadge::review(Severity::high), RecordBadge::cleanup()},
        this));
    badges->addWidget(new AutostartStatusRow({ostrakit::AutostartStatus::enabled, ostrakit::AutostartStatus::loaded},
                                             this));
    badges->addWidget(new AutostartStatusRow(
        {ostrakit::AutostartStatus::disabled, ostrakit::AutostartStatus::notLoaded}, this));
    // Three findings in falling severity; the middle one's text is long enough that it must wrap.
    const std::vector<ostrakit::RiskFinding> findings{
        {ostrakit::RiskFinding::Rule::unsignedApp, Severity::high, "app", "„Notizen“ ist nicht signiert."},
        {ostrakit::RiskFinding::Rule::sensitiveNonNotarized, Severity::medium, "app",
         "„Notizen“ ist nicht notarisiert und hat Zugriff auf Kamera, Mikrofon und Bildschirmaufnahme. Prüfen Sie, ob "
         "Sie dem Entwickler vertrauen; eine neue Version kann das beheben."},
        {ostrakit::RiskFinding::Rule::intelOnly, Severity::low, "app", "„Notizen“ läuft nur auf Intel-Prozessoren."},
    };
    // The hints go straight into the group's layout, together with a cleanup hint.
    RecordHints::addTo(badges, this, findings,
                       ostrakit::CleanupHint{"tcc", "Die App ist nicht mehr installiert; der Eintrag kann weg."});

    QVBoxLayout* signatures = group(grid, 1, 1, QStringLiteral("Signaturen"), this);
    using Kind = ostrakit::SigningInfo::Kind;
    // There is one entry per signing kind. developerID appears twice, with the third field true
    // and false, so both variants of its label show.
    const ostrakit::SigningInfo signings[] = {
        {Kind::apple, std::nullopt, true, std::nullopt},       {Kind::appStore, "ABCDE12345", true, std::nullopt},
        {Kind::developerID, "ABCDE12345", true, std::nullopt}, {Kind::developerID, "ABCDE12345", false, std::nullopt},
        {Kind::development, std::nullopt, false, std::nullopt}, {Kind::adHoc, std::nullopt, false, std::nullopt},
        {Kind::unsigned_, std::nullopt, false, std::nullopt},   {Kind::unknown, std::nullopt, false, std::nullopt},
    };
    for (const auto& signing : signings) {
        signatures->addWidget(new SigningLabel(signing, this));
    }

    QVBoxLayout* texts = group(grid, 2, 1, QStringLiteral("Texte"), this);
    // The second notice repeats its sentence eight times to force a wrap over several lines.
    texts->addWidget(new NoticeList(
        {QStringLiteral("Die Berechtigungen des Systems konnten nicht gelesen werden."),
         QStringLiteral("Ohne Festplattenvollzugriff fehlen Einträge. ").repeated(8)},
        this));
    texts->addWidget(new InfoLabel(QStringLiteral("Apple-Komponenten werden nur angezeigt."), this));
    // The empty InfoLabel shows how the label looks with no text at all.
    texts->addWidget(new InfoLabel(QString(), this));
    texts->addWidget(new PathText(QStringLiteral("/Applications/Notizen.app"), this));
    texts->addWidget(new PathText(QString::fromStdString(longPath), this));

    // Column 3: selection, filters, searches, split.
    QVBoxLayout* selection = group(grid, 0, 2, QStringLiteral("Auswahl"), this);
    // The getter and setter share one selection, so a toggle in any row writes the object that
    // every row reads back.
    auto selected = std::make_shared<ostrakit::RemovalSelection>();
    const SelectionBinding binding{[selected] { return *selected; },
                                   [selected](ostrakit::RemovalSelection next) { *selected = std::move(next); },
                                   {}};
    ostrakit::PermissionGrant camera;
    camera.service = "kTCCServiceCamera";
    camera.clientID = "com.example.notes";
    camera.authValue = ostrakit::AuthValue::Allowed{};
    ostrakit::PermissionGrant apple = camera;
    apple.clientID = "com.apple.Safari";
    ostrakit::AutostartItem agent;
    agent.label = "com.example.notes.helper";
    agent.program = "/Applications/Notizen.app/Contents/MacOS/helper";
    // Marking the camera grant before its row is built makes its toggle start on. The Safari
    // grant's row is read-only, and the agent's row starts off.
    selected->set(camera.id(), true);
    selection->addWidget(new SectionHeader(QStringLiteral("Berechtigungen"), QStringLiteral("2"), this));
    selection->addWidget(new SelectionToggleRow(
        SelectionToggleRow::content(camera, ostrakit::ActionAvailability::available()), binding, this));
    selection->addWidget(new SelectionToggleRow(
        SelectionToggleRow::content(
            apple, ostrakit::ActionAvailability::readOnly(ostrakit::ActionAvailabilityReason::appleComponent)),
        binding, this));
    // This header passes no count, unlike the permissions header's "2", so both header forms
    // appear.
    selection->addWidget(new SectionHeader(QStringLiteral("Autostart"), std::nullopt, this));
    selection->addWidget(new SelectionToggleRow(
        SelectionToggleRow::content(agent, ostrakit::ActionAvailability::available()), binding, this));
    // A single cache section: one certain row, plus one uncertain row on longPath that carries a
    // note.
    std::vector<ostrakit::LeftoverSection> sections{
        {ostrakit::LeftoverKind::caches,
         {leftover("/Users/anna/Library/Caches/com.example.notes", ostrakit::LeftoverKind::caches,
                   ostrakit::LeftoverConfidence::safe),
          leftover(longPath, ostrakit::LeftoverKind::caches, ostrakit::LeftoverConfidence::uncertain,
                   "Wird vielleicht auch von „Kalender“ benutzt.")},
         "96,6 MB"}};
    selection->addWidget(new LeftoverSectionsList(sections, binding, this));

    QVBoxLayout* filters = group(grid, 1, 2, QStringLiteral("Filter und Suche"), this);
    auto* filterRow = new QHBoxLayout;
    // The two menus are identical except that the second is active, so the active look can be
    // compared with the inactive one.
    for (const bool active : {false, true}) {
        auto* menu = new FilterMenu(QStringLiteral("Filtern"), this);
        menu->setContent([](QMenu* content) { content->addAction(QStringLiteral("Nur auffällige")); });
        menu->setActive(active);
        filterRow->addWidget(menu);
    }
    filterRow->addStretch(1);
    filters->addLayout(filterRow);
    auto* noMatches = new NoFilterMatchesView(QStringLiteral("Keine App passt zu den gewählten Filtern."), this);
    // Without a minimum height the empty view would collapse in the grid.
    noMatches->setMinimumHeight(160);
    filters->addWidget(noMatches);
    // Both searches get a trivial job that their scheduler never runs. The first stays running;
    // the second is then cancelled, giving the status views two different states.
    running_->start<int>([](std::stop_token) { return 0; }, [](int) {});
    cancelled_->start<int>([](std::stop_token) { return 0; }, [](int) {});
    cancelled_->cancel();
    filters->addWidget(new SearchStatusView(*running_, QStringLiteral("Suche nach Resten von „Notizen“ …"), [] {}, this));
    filters->addWidget(new SearchStatusView(*cancelled_, QStringLiteral("Suche …"), [] {}, this));

    QVBoxLayout* split = group(grid, 2, 2, QStringLiteral("Liste und Detail"), this);
    auto* list = new QLabel(QStringLiteral("Liste"), this);
    list->setAlignment(Qt::AlignCenter);
    auto* splitView = new ListDetailSplit(list, new NoSelectionView(QStringLiteral("Wählen Sie links eine App aus."), this),
                                          this);
    // The split is fixed at the list's ideal width, plus one pixel, plus the detail's minimum
    // width, so it is shown at its tightest.
    splitView->setFixedSize(ListDetailSplit::listIdealWidth + 1 + ListDetailSplit::detailMinimumWidth, 200);
    split->addWidget(splitView);

    // Row 4: every symbol at the sizes the screens use, to spot a blurred line or a missing drawing.
    auto* symbolBox = new QWidget(this);
    auto* symbols = new QVBoxLayout(symbolBox);
    symbols->setContentsMargins(12, 12, 12, 12);
    auto* caption = new QLabel(QStringLiteral("Symbole"), symbolBox);
    TextStyle::apply(caption, TextStyle::Kind::headline);
    symbols->addWidget(caption);
    auto* symbolGrid = new QGridLayout;
    symbolGrid->setSpacing(6);
    constexpr int perRow = 32;
    int row = 0;
    // Each size starts a new band of rows. index restarts at 0, and row then moves down by the
    // band's rows, rounded up. With 70 names, (70 + 31) / 32 = 3, so size 16 fills rows 0–2, size
    // 20 rows 3–5 and size 28 rows 6–8.
    for (const int size : {16, 20, 28}) {
        int index = 0;
        for (const std::string_view name : SymbolIcons::names()) {
            auto* symbol = new SymbolLabel(name, Palette::primaryText(), size, symbolBox);
            // A string_view need not end in a null, so its length is passed explicitly.
            symbol->setToolTip(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
            symbolGrid->addWidget(symbol, row + index / perRow, index % perRow, Qt::AlignCenter);
            ++index;
        }
        row += (index + perRow - 1) / perRow;
    }
    symbols->addLayout(symbolGrid);
    // Grid row 3 spans all three columns, below the groups.
    grid->addWidget(symbolBox, 3, 0, 1, 3, Qt::AlignLeft | Qt::AlignTop);
}

}  // namespace velmora::app
