// The history screen, real widgets offscreen, over a store of 1,000,000 events: opening it (the first
// page) and loading further pages through its load-more row. What counts is how long the GUI thread is
// kept from its event loop: every event the application delivers is timed, and the longest delivery
// during the first page and during each further page is reported ("longest_block_ms", to stay under
// 16 ms), both in wall time and in time on the CPU (what remains of a block once a loaded machine's
// scheduling is left out, "longest_block_cpu_ms"). Beside it, the time from the request to the rendered page against its floor, the store reading
// the same page directly on one thread in the same iteration ("xFloor").
//
// VELMORA_BENCH_SMOKE=1 (or VELMORA_HISTORY_BENCH_EVENTS=<n>) fills a small store instead.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QPushButton>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../BenchSupport.hpp"
#include "../SampleHistory.hpp"
#include "BenchApplication.hpp"
#include "Ostrakit/History/HistoryModel.hpp"
#include "Ostrakit/History/SQLiteSnapshotStore.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Velmora/Screens/HistoryListModel.hpp"
#include "Velmora/Screens/HistoryRows.hpp"
#include "Velmora/Screens/HistoryView.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::support::Date;

constexpr double newest = velmora::bench::sampleHistoryNewest;
constexpr int pagesLoaded = 20;

using velmora::bench::TimedApplication;

struct FilledStore {
    fs::path folder = velmora::bench::makeBenchFolder("velmora-history-screen-bench");
    std::shared_ptr<ostrakit::SQLiteSnapshotStore> store;

    FilledStore() {
        velmora::bench::fillSampleHistory(folder / "store", velmora::bench::sampleHistoryEventCount());
        store = ostrakit::SQLiteSnapshotStore::open(folder / "store");
    }
    ~FilledStore() {
        store.reset();
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

class NoReceipts final : public ostrakit::ReceiptReading {
  public:
    std::vector<ostrakit::ReceiptEntry> allEntries() override { return {}; }
};

void waitUntilLoaded(const ostrakit::HistoryModel& history) {
    QCoreApplication::processEvents();
    while (history.isLoading()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    QCoreApplication::processEvents();
}

// One pass: opens the screen, then loads up to `pagesLoaded` further pages; reports into `state` when
// given. The first pass of a run is a warm-up: the first window of a process loads fonts and styles.
struct Pass {
    double longestBlock = 0;
    double longestCpuBlock = 0;
    double firstPageBlock = 0;
    double firstPage = 0;
    double pageMedian = 0;
    double floorMedian = 0;
    std::size_t eventsShown = 0;
};

Pass runPass(TimedApplication& app, FilledStore& filled, benchmark::State* state);

void BM_HistoryScreen_pages(benchmark::State& state) {
    TimedApplication& app = velmora::bench::benchApplication();
    static FilledStore filled;
    // What the benchmarks before this one left running delivers its results first, unmeasured.
    QThreadPool::globalInstance()->waitForDone();
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    runPass(app, filled, nullptr);
    double longest = 0;
    double longestCpu = 0;
    double longestFirst = 0;
    Pass pass;
    for (auto _ : state) {
        pass = runPass(app, filled, &state);
        longest = std::max(longest, pass.longestBlock);
        longestCpu = std::max(longestCpu, pass.longestCpuBlock);
        longestFirst = std::max(longestFirst, pass.firstPageBlock);
        state.SetIterationTime(pass.firstPage);
    }
    state.counters["longest_block_ms"] = longest;
    state.counters["longest_block_cpu_ms"] = longestCpu;
    state.counters["first_page_block_ms"] = longestFirst;
    state.counters["first_page_ms"] = pass.firstPage * 1000;
    state.counters["page_ms"] = pass.pageMedian * 1000;
    state.counters["floor_ms"] = pass.floorMedian * 1000;
    state.counters["xFloor"] = pass.pageMedian / pass.floorMedian;
    state.counters["events_shown"] = static_cast<double>(pass.eventsShown);
    std::printf("Longest main-thread block over the first page and %d more: %.2f ms (%.2f ms on the CPU)\n",
                pagesLoaded, longest, longestCpu);
}

Pass runPass(TimedApplication& app, FilledStore& filled, benchmark::State* state) {
    Pass pass;
    {
        velmora::app::AppModel appModel;
        velmora::app::MainWindowModel window;
        ostrakit::ActionRunner runner(nullptr, std::make_shared<ostrakit::HelperActivityLock>(),
                                      [](std::function<void()> work) {
                                          QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                                                                    Qt::QueuedConnection);
                                      },
                                      "/Users/bench");
        ostrakit::HistoryModel history(
            filled.store, std::make_shared<NoReceipts>(),
            [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); },
            [](std::function<void()> work) {
                QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
            });
        velmora::app::HistoryView view(&appModel, {&history, &runner, {}}, &window,
                                       [] { return Date{newest}; });
        history.setObserver([&view](ostrakit::HistoryModel::Property) { view.historyChanged(); });
        view.resize(900, 700);
        QCoreApplication::processEvents();
        app.takeLongest();
        app.takeLongestCpu();

        std::vector<double> blocks;
        std::vector<double> cpuBlocks;
        std::vector<double> pageTimes;
        std::vector<double> floorTimes;
        const auto start = std::chrono::steady_clock::now();
        view.show();
        waitUntilLoaded(history);
        const double firstPage = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        blocks.push_back(app.takeLongest());
        cpuBlocks.push_back(app.takeLongestCpu());

        for (int page = 0; page < pagesLoaded && history.hasMore(); ++page) {
            // The floor: the same page read straight from the store on this thread.
            const ostrakit::HistoryEvent last = history.events().back();
            const auto floorStart = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(filled.store->events(ostrakit::HistoryModel::pageSize, &last));
            floorTimes.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - floorStart).count());

            const int moreRow = view.listModel()->rowCount() - 1;
            auto* more = qobject_cast<velmora::app::LoadMoreRow*>(view.rowWidget(moreRow));
            if (more == nullptr) {
                if (state != nullptr) {
                    state->SkipWithError("Keine Zeile zum Nachladen");
                }
                return pass;
            }
            app.takeLongest();
            app.takeLongestCpu();
            const auto pageStart = std::chrono::steady_clock::now();
            more->button()->click();
            waitUntilLoaded(history);
            pageTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - pageStart).count());
            blocks.push_back(app.takeLongest());
            cpuBlocks.push_back(app.takeLongestCpu());
        }
        std::sort(pageTimes.begin(), pageTimes.end());
        std::sort(floorTimes.begin(), floorTimes.end());
        pass.pageMedian = pageTimes.empty() ? 0 : pageTimes[pageTimes.size() / 2];
        pass.floorMedian = floorTimes.empty() ? 1 : floorTimes[floorTimes.size() / 2];
        pass.longestBlock = *std::max_element(blocks.begin(), blocks.end());
        pass.longestCpuBlock = *std::max_element(cpuBlocks.begin(), cpuBlocks.end());
        pass.firstPageBlock = blocks.front();
        pass.firstPage = firstPage;
        pass.eventsShown = history.events().size();
        history.setObserver({});
    }
    return pass;
}

BENCHMARK(BM_HistoryScreen_pages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(
    velmora::bench::iterations(3));

}  // namespace
