// Signing inspection and deep signature verification of every application of the Mac, each beside the
// floor that the same bundles cost without us: `sha256sum` over all their files, timed in the same
// iterations (see BenchSupport.hpp for the ratios reported).
//
//   DeepVerification_warmFiles   a fresh verifier, the files in the page cache
//   DeepVerification_coldFiles   a fresh verifier, the files' pages dropped before it and the floor
//   SigningInspection_coldObjects  a fresh inspector (and code-signing objects) for every pass
//   *_cachedAnswers              every answer a cache hit of the same verifier or inspector
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchSupport.hpp"
#include "Ostrakit/AppMetadata/CachingSigningInspector.hpp"
#include "Ostrakit/AppMetadata/DeepSignatureVerifier.hpp"
#include "Ostrakit/AppMetadata/SecuritySignatureValidator.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"

namespace {

using velmora::bench::BenchMac;
using velmora::bench::benchMac;
using velmora::bench::compareWithFloor;

// sha256sum over every file of every bundle, one host path a line in a list written once.
void sha256sumOfAllFiles() {
    static const std::string command = [] {
        const BenchMac& mac = benchMac();
        const auto list = mac.folder / "files.txt";
        std::ofstream out(list);
        for (const auto& file : mac.allFiles()) {
            out << file.string() << '\n';
        }
        return "xargs -d '\\n' sha256sum < '" + list.string() + "' > /dev/null";
    }();
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("sha256sum failed");
    }
}

std::shared_ptr<const ostrakit::SigningInspecting> freshInspector(const BenchMac& mac) {
    auto inner = std::make_shared<ostrakit::SecuritySigningInspector>(
        mac.root, std::chrono::seconds(10), std::make_shared<ostrakit::BlockingCallGuard>(4));
    return std::make_shared<ostrakit::CachingSigningInspector>(mac.root, inner);
}

std::unique_ptr<ostrakit::DeepSignatureVerifier> freshVerifier(const BenchMac& mac) {
    auto validator = std::make_shared<ostrakit::SecuritySignatureValidator>(
        mac.root, std::chrono::seconds(600), std::make_shared<ostrakit::BlockingCallGuard>(2));
    return std::make_unique<ostrakit::DeepSignatureVerifier>(mac.root, validator,
                                                             [] { return velmora::support::Date::now(); });
}

void verifyAll(ostrakit::DeepSignatureVerifier& verifier) {
    for (const std::string& bundle : benchMac().bundles) {
        benchmark::DoNotOptimize(verifier.verify(bundle));
    }
}

void inspectAll(const ostrakit::SigningInspecting& inspector) {
    for (const std::string& bundle : benchMac().bundles) {
        benchmark::DoNotOptimize(inspector.inspect(bundle));
    }
}

void BM_DeepVerification_warmFiles(benchmark::State& state) {
    const BenchMac& mac = benchMac();
    compareWithFloor(state, sha256sumOfAllFiles, [&] { verifyAll(*freshVerifier(mac)); });
    state.counters["bundles"] = static_cast<double>(mac.bundles.size());
}

void BM_DeepVerification_coldFiles(benchmark::State& state) {
    const BenchMac& mac = benchMac();
    const auto files = mac.allFiles();
    compareWithFloor(
        state, sha256sumOfAllFiles, [&] { verifyAll(*freshVerifier(mac)); },
        [&] { velmora::bench::evictFromPageCache(files); });
    state.counters["bundles"] = static_cast<double>(mac.bundles.size());
}

void BM_SigningInspection_coldObjects(benchmark::State& state) {
    const BenchMac& mac = benchMac();
    compareWithFloor(state, sha256sumOfAllFiles, [&] { inspectAll(*freshInspector(mac)); });
    state.counters["bundles"] = static_cast<double>(mac.bundles.size());
}

void BM_SigningInspection_cachedAnswers(benchmark::State& state) {
    const BenchMac& mac = benchMac();
    const auto inspector = freshInspector(mac);
    inspectAll(*inspector);
    compareWithFloor(state, sha256sumOfAllFiles, [&] { inspectAll(*inspector); });
}

void BM_DeepVerification_cachedAnswers(benchmark::State& state) {
    const BenchMac& mac = benchMac();
    const auto verifier = freshVerifier(mac);
    verifyAll(*verifier);
    compareWithFloor(state, sha256sumOfAllFiles, [&] { verifyAll(*verifier); });
}

}  // namespace

BENCHMARK(BM_DeepVerification_warmFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(velmora::bench::iterations(7));
BENCHMARK(BM_DeepVerification_coldFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(velmora::bench::iterations(5));
BENCHMARK(BM_SigningInspection_coldObjects)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(velmora::bench::iterations(7));
BENCHMARK(BM_SigningInspection_cachedAnswers)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(velmora::bench::iterations(5));
BENCHMARK(BM_DeepVerification_cachedAnswers)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(velmora::bench::iterations(5));
