// The apps screen with the large Mac's applications, its real widgets driven on Qt's offscreen platform
// as a user drives them. Each user step is timed from its start until the event loop has nothing left
// to do, so every figure is an upper bound of the main thread's longest block in that step:
//  - AppsScreen/Open: the screen made, shown and painted with its rows; the floor is the same
//    applications filtered and ordered alone. Goal: block_ms at most 16.
//  - AppsScreen/Sort/<order>: the sort chosen in the filter menu, the list reordered and painted; the
//    floor is filtering and ordering them alone. Goal: block_ms at most 16.
//  - AppsScreen/UsageArrival: one application's usage details arriving while the list is sorted by
//    size (the rows recomputed, the list reordered around the held selection, painted). Goal:
//    block_ms at most 16.
//  - AppsScreen/Search: one typed keystroke ("e", which nearly every name holds) in the search field;
//    the floor is filtering and ordering for that text alone. Goal: block_ms at most 16.
//  - AppsScreen/RowPaint: a thousand rows painted with a cached icon against the same rows painted
//    with their texts only (the floor); extra_us is the median per-row difference of the two, icon_us
//    the icons painted alone per row. Goal: both at most 2.
//
// Sizes and last uses are made up; usage details arrive when the benchmark hands them over.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <deque>
#include <memory>

#include "../BenchSupport.hpp"
#include "BenchApplication.hpp"
#include "Ostrakit/Presentation/AppListFilter.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Support/FileIO.hpp"
#include "Velmora/Components/AppIconCache.hpp"
#include "Velmora/Components/InventorySearchField.hpp"
#include "Velmora/Desktop/QtImageDecoding.hpp"
#include "Velmora/Models/AppDetailsModel.hpp"
#include "Velmora/Screens/AppFilterMenu.hpp"
#include "Velmora/Screens/AppsView.hpp"
#include "Velmora/Screens/InstalledAppRowView.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using ostrakit::AppListFilter;
using ostrakit::AppSortOrder;
using ostrakit::AppUsageDetails;
using ostrakit::InstalledApp;
using support::PlistValue;

constexpr support::Date benchNow{1'900'000'000};

QApplication& application() {
    return velmora::bench::benchApplication();
}

// The presentation of the large Mac's applications: read from their Info.plists, of every origin and
// architecture, every twentieth flagged, every thirtieth new.
std::shared_ptr<const ostrakit::PresentationSnapshot> presentation() {
    static const auto value = [] {
        auto snapshot = std::make_shared<ostrakit::PresentationSnapshot>();
        std::vector<ostrakit::RiskFinding> findings;
        const auto& mac = velmora::bench::benchMac();
        for (const std::string& bundle : mac.bundles) {
            const fs::path plist = mac.host(bundle) / "Contents/Info.plist";
            const auto info = fs::is_regular_file(plist)
                                  ? PlistValue::tryParse(support::readFile(plist, 1 << 20))
                                  : std::nullopt;
            const std::string* identifier = info ? info->stringForKey("CFBundleIdentifier") : nullptr;
            const std::string* name = info ? info->stringForKey("CFBundleName") : nullptr;
            if (identifier == nullptr || name == nullptr) {
                continue;
            }
            const std::size_t i = snapshot->installedApps.size();
            InstalledApp app;
            app.path = bundle;
            app.bundleID = *identifier;
            app.name = *name;
            app.shortVersion = std::to_string(i % 9) + "." + std::to_string(i % 13);
            app.signing.kind = ostrakit::SigningInfo::Kind::developerID;
            app.signing.developerName = "Entwickler " + std::to_string(i % 97);
            app.architecture = static_cast<ostrakit::AppArchitecture>(i % 3);
            if (i % 4 == 1) {
                app.origin = ostrakit::AppOrigin{ostrakit::AppOrigin::Homebrew{"cask-" + std::to_string(i)}};
            } else if (i % 4 == 2) {
                app.origin = ostrakit::AppOrigin{ostrakit::AppOrigin::AppStore{}};
            } else {
                app.origin = ostrakit::AppOrigin{ostrakit::AppOrigin::Direct{}};
            }
            if (i % 20 == 0) {
                ostrakit::RiskFinding finding;
                finding.severity = ostrakit::RiskFinding::Severity::medium;
                finding.recordID = app.path;
                finding.message = "Die Signatur ist ungültig.";
                findings.push_back(finding);
                snapshot->badges.severities.byRecordID.emplace(app.path, finding.severity);
            }
            if (i % 30 == 0) {
                snapshot->badges.newRecordIDs.insert(app.path);
            }
            snapshot->installedApps.emplace_back(std::move(app));
        }
        snapshot->findingsByRecordID = ostrakit::FindingsByRecord(std::move(findings));
        return std::shared_ptr<const ostrakit::PresentationSnapshot>(std::move(snapshot));
    }();
    return value;
}

AppUsageDetails madeUpDetails(std::size_t i) {
    return {static_cast<std::int64_t>((i * 7919) % 5000 + 1) * 100'000,
            support::Date{benchNow.secondsSinceReferenceDate - static_cast<double>((i * 31) % 400) * 86'400}};
}

// The screen as the main window holds it, with an icon cache that knows every application's icon
// (the generic one, decoded once) and a details model whose loads wait for the benchmark.
struct Screen {
    app::AppModel appModel;
    app::MainWindowModel window;
    std::deque<std::pair<std::string, app::AppDetailsModel::Completion>> pending;
    app::AppDetailsModel details{[this](const std::string& path, app::AppDetailsModel::Completion completion) {
        pending.emplace_back(path, std::move(completion));
    }};
    // Icon answers still queued when the screen goes are dropped with it.
    QObject iconAnswers;
    app::AppIconCache icons{[this](const std::string&, app::AppIconCache::Loaded completion) {
                                QTimer::singleShot(0, &iconAnswers, [completion = std::move(completion)] {
                                    completion({ostrakit::AppIcon::genericApplication(), 1});
                                });
                            },
                            std::make_shared<app::QtImageDecoding>()};
    std::unique_ptr<app::InventorySearchField> search;
    std::unique_ptr<app::AppsView> view;

    Screen() {
        application();
        window.setSection(app::MainSection::apps);
        appModel.setPresentation(presentation());
        details.update(presentation()->installedApps);
        search = std::make_unique<app::InventorySearchField>(&window);
    }

    void open() {
        view = std::make_unique<app::AppsView>(
            &appModel, &details, &window, &icons, &appModel.actions(),
            app::AppsScreenModel::Environment{[] { return benchNow; }, &support::Calendar::current, "/Users/anna"});
        view->resize(1100, 720);
        view->show();
    }

    // Hands over every waiting usage detail, untimed.
    void answerAll() {
        std::size_t i = 0;
        while (!pending.empty()) {
            auto [path, completion] = std::move(pending.front());
            pending.pop_front();
            completion(madeUpDetails(i++));
        }
        settle();
    }

    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }
};

// Runs one user step and then the event loop's turns it caused, each timed on its own; the longest.
template <class Step>
double longestBlock(Step&& step) {
    double longest = velmora::bench::secondsOf(step);
    for (int i = 0; i < 4; ++i) {
        longest = std::max(longest, velmora::bench::secondsOf([] { QApplication::processEvents(); }));
    }
    return longest;
}

// The floor of the list's steps: the same applications filtered and ordered, nothing drawn.
std::vector<ostrakit::AppListEntry> presentedRows(const Screen& screen, const AppListFilter& filter,
                                                  std::string_view search) {
    const auto& p = *presentation();
    const auto& loaded = screen.details.details();
    return filter.entries(p.installedApps, {loaded.begin(), loaded.end()},
                          [&p](const std::string& id) { return p.severity(id); }, search);
}

void reportBlocks(benchmark::State& state, const std::vector<double>& blocks) {
    state.counters["block_ms"] = *std::max_element(blocks.begin(), blocks.end()) * 1000;
    state.counters["apps"] = static_cast<double>(presentation()->installedApps.size());
}

void Open(benchmark::State& state) {
    Screen screen;
    // The app has drawn its window before the user opens the section: the fonts and the style are
    // loaded then, once per process, and not counted here.
    screen.open();
    Screen::settle();
    screen.view.reset();
    std::vector<double> blocks;
    velmora::bench::compareWithFloor(
        state, [&] { benchmark::DoNotOptimize(presentedRows(screen, {}, "")); },
        [&] { blocks.push_back(longestBlock([&] { screen.open(); })); },
        [&] {
            screen.view.reset();
            Screen::settle();
        });
    reportBlocks(state, blocks);
}

void Sort(benchmark::State& state) {
    const auto order = static_cast<AppSortOrder>(state.range(0));
    Screen screen;
    screen.open();
    Screen::settle();
    // Usage known for every application, as after the background loading a usage sort starts.
    screen.window.setAppFilter(AppListFilter{.sort = AppSortOrder::size});
    screen.answerAll();
    const QString key = QStringLiteral("sort:") + QString::fromLatin1(support::rawValue(order).data());
    std::vector<double> blocks;
    velmora::bench::compareWithFloor(
        state, [&] { benchmark::DoNotOptimize(presentedRows(screen, AppListFilter{.sort = order}, "")); },
        [&] { blocks.push_back(longestBlock([&] { screen.view->filterMenu()->action(key)->trigger(); })); },
        [&] {
            // Each sort starts from another order.
            screen.window.setAppFilter(
                AppListFilter{.sort = order == AppSortOrder::name ? AppSortOrder::lastUsed : AppSortOrder::name});
            screen.answerAll();
        });
    reportBlocks(state, blocks);
    state.SetLabel(std::string(support::rawValue(order)));
}

void UsageArrival(benchmark::State& state) {
    Screen screen;
    screen.open();
    Screen::settle();
    const auto& apps = presentation()->installedApps;
    screen.view->model()->setSelection(apps[apps.size() / 2]->path);
    screen.window.setAppFilter(AppListFilter{.sort = AppSortOrder::size});
    std::size_t arrived = 0;
    std::vector<double> blocks;
    velmora::bench::compareWithFloor(
        state,
        [&] { benchmark::DoNotOptimize(presentedRows(screen, AppListFilter{.sort = AppSortOrder::size}, "")); },
        [&] {
            blocks.push_back(longestBlock([&] {
                auto [path, completion] = std::move(screen.pending.front());
                screen.pending.pop_front();
                completion(madeUpDetails(arrived++));
            }));
        },
        [&] {
            if (screen.pending.empty()) {
                // Everything arrived: it is all to be loaded again, as on the next visit of the screen.
                screen.details.refresh();
                Screen::settle();
            }
        });
    reportBlocks(state, blocks);
}

void Search(benchmark::State& state) {
    Screen screen;
    screen.open();
    Screen::settle();
    screen.answerAll();
    std::vector<double> blocks;
    velmora::bench::compareWithFloor(
        state, [&] { benchmark::DoNotOptimize(presentedRows(screen, {}, "e")); },
        [&] { blocks.push_back(longestBlock([&] { QTest::keyClick(screen.search.get(), Qt::Key_E); })); },
        [&] {
            screen.search->clear();
            screen.window.setSearchText(app::MainSection::apps, QString());
            Screen::settle();
        });
    reportBlocks(state, blocks);
}

void RowPaint(benchmark::State& state) {
    Screen screen;
    screen.open();
    Screen::settle();
    app::InstalledAppRowView* rows = screen.view->rowView();
    const auto& model = *screen.view->model()->list();
    const int count = std::min(model.rowCount(), 1000);
    // Every row's icon in the cache first, as after scrolling through the list once.
    for (int i = 0; i < count; ++i) {
        screen.icons.icon(app::InstalledAppRowView::iconIdentity(*model.row(i).app), [](auto) {});
    }
    for (int i = 0; i < 50 && screen.icons.isLoading(model.row(count - 1).path()); ++i) {
        QTest::qWait(20);
    }
    QImage canvas(360, 48, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    const QRect rect(0, 0, 360, 48);
    const QFont font = QApplication::font();
    const QPalette palette = QApplication::palette();
    // Drawn once untimed: the scaled icons and text layouts are made on a row's first paint.
    for (int i = 0; i < count; ++i) {
        rows->paintIcon(&painter, rect, *model.row(i).app);
        rows->paintTexts(&painter, rect, font, model.texts(i), model.row(i).badges, model.row(i).isLoading, false, palette);
    }
    std::vector<double> extra;
    std::vector<double> iconsAlone;
    double floorSeconds = 0;
    velmora::bench::compareWithFloor(
        state,
        [&] {
            floorSeconds = velmora::bench::secondsOf([&] {
                for (int i = 0; i < count; ++i) {
                    rows->paintTexts(&painter, rect, font, model.texts(i), model.row(i).badges, model.row(i).isLoading,
                                     false, palette);
                }
            });
        },
        [&] {
            const double whole = velmora::bench::secondsOf([&] {
                for (int i = 0; i < count; ++i) {
                    rows->paintIcon(&painter, rect, *model.row(i).app);
                    rows->paintTexts(&painter, rect, font, model.texts(i), model.row(i).badges, model.row(i).isLoading,
                                     false, palette);
                }
            });
            extra.push_back((whole - floorSeconds) / count);
            iconsAlone.push_back(velmora::bench::secondsOf([&] {
                                     for (int i = 0; i < count; ++i) {
                                         rows->paintIcon(&painter, rect, *model.row(i).app);
                                     }
                                 }) /
                                 count);
        });
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    // The extra of each iteration (the same rows with and without icons, timed back to back), so a
    // busy machine's drift between iterations does not land in the difference.
    state.counters["extra_us"] = median(extra) * 1e6;
    // The icons drawn alone: what a row with its icon costs beyond its texts, without the texts' noise.
    state.counters["icon_us"] = median(iconsAlone) * 1e6;
    state.counters["rows"] = count;
}

}  // namespace

BENCHMARK(Open)->Name("AppsScreen/Open")->Iterations(velmora::bench::iterations(10))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Sort)
    ->Name("AppsScreen/Sort")
    ->Arg(static_cast<int>(AppSortOrder::name))
    ->Arg(static_cast<int>(AppSortOrder::size))
    ->Arg(static_cast<int>(AppSortOrder::lastUsed))
    ->Iterations(velmora::bench::iterations(10))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(UsageArrival)
    ->Name("AppsScreen/UsageArrival")
    ->Iterations(velmora::bench::iterations(30))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Search)->Name("AppsScreen/Search")->Iterations(velmora::bench::iterations(10))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RowPaint)->Name("AppsScreen/RowPaint")->Iterations(velmora::bench::iterations(20))->UseManualTime()->Unit(benchmark::kMillisecond);
