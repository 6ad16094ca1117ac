#pragma once

#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace velmora::bench {

// The one application of the screens' benchmarks, offscreen, with a fixed font and pixel ratio. It
// times every event delivery that starts at the top of the event loop: the longest one is the longest
// time the GUI thread could not answer, in wall time and in time on the CPU (what remains once a loaded
// machine's scheduling is left out).
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0) {
            return QApplication::notify(receiver, event);
        }
        ++depth_;
        const int type = static_cast<int>(event->type());
        const char* name = receiver->metaObject()->className();
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMilliseconds();
        const bool handled = QApplication::notify(receiver, event);
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuMilliseconds() - cpuStart;
        if (elapsed > 10 && std::getenv("VELMORA_BENCH_VERBOSE")) {
            std::fprintf(stderr, "block %.1f ms (%.1f ms on the CPU): event %d to %s\n", elapsed, cpu, type, name);
        }
        longest_ = std::max(longest_, elapsed);
        longestCpu_ = std::max(longestCpu_, cpu);
        --depth_;
        return handled;
    }

    // The longest delivery since the last call, in milliseconds.
    double takeLongest() { return std::exchange(longest_, 0.0); }
    double takeLongestCpu() { return std::exchange(longestCpu_, 0.0); }

    static double threadCpuMilliseconds() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

  private:
    int depth_ = 0;
    double longest_ = 0;
    double longestCpu_ = 0;
};

inline TimedApplication& benchApplication() {
    static int argc = 1;
    static char name[] = "velmora-bench";
    static char* argv[] = {name, nullptr};
    // Never destroyed: an application torn down among the static objects at exit takes Qt with it.
    static TimedApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_SCALE_FACTOR", "1");
        auto* made = new TimedApplication(argc, argv);
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        return made;
    }();
    return *app;
}

}  // namespace velmora::bench
