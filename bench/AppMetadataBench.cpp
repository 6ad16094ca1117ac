// Signing inspection and deep signature verification of every application of the `large` preset,
// cold (fresh inspector or verifier) and warm (every answer a cache hit), each beside the floor that
// the same bundles cost without us: `sha256sum` over all their files, in the same run. Every measured
// benchmark reports its ratio to that floor as "xFloor".
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Ostrakit/AppMetadata/CachingSigningInspector.hpp"
#include "Ostrakit/AppMetadata/DeepSignatureVerifier.hpp"
#include "Ostrakit/AppMetadata/SecuritySignatureValidator.hpp"
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Platform/SystemRoot.hpp"
#include "Simulator/MacPreset.hpp"

namespace {

namespace fs = std::filesystem;

struct SignedMac {
    fs::path folder;
    std::shared_ptr<const velmora::platform::SystemRoot> root;
    std::vector<std::string> bundles;
    // Every file of every bundle, one host path a line, for sha256sum.
    fs::path fileList;

    SignedMac() {
        std::string pattern = (fs::temp_directory_path() / "velmora-bench-sig-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder = pattern;
        velmora::sim::MacBuilder::Options options;
        options.toolLinks = false;
        velmora::sim::MacPresets::create(folder / "mac", velmora::sim::MacPreset::large,
                                         velmora::sim::MacPresets::defaultSeed, options);
        root = std::make_shared<const velmora::platform::SystemRoot>(folder / "mac");
        fileList = folder / "files.txt";
        std::ofstream list(fileList);
        for (const char* applications : {"/Applications", "/Users/anna/Applications"}) {
            for (const auto& entry : fs::directory_iterator(*root->resolve(applications))) {
                if (entry.path().extension() != ".app") {
                    continue;
                }
                bundles.push_back(std::string(applications) + "/" + entry.path().filename().string());
                for (const auto& file : fs::recursive_directory_iterator(entry.path())) {
                    if (file.is_regular_file()) {
                        list << file.path().string() << '\n';
                    }
                }
            }
        }
    }
    ~SignedMac() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

SignedMac& signedMac() {
    static SignedMac mac;
    return mac;
}

double sha256sumSeconds() {
    static const double seconds = [] {
        const SignedMac& mac = signedMac();
        const std::string command = "xargs -d '\\n' sha256sum < '" + mac.fileList.string() + "' > /dev/null";
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            if (std::system(command.c_str()) != 0) {
                throw std::runtime_error("sha256sum failed");
            }
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

template <class Work>
void measure(benchmark::State& state, Work&& work) {
    const double floor = sha256sumSeconds();
    std::int64_t iterations = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
    }
    state.counters["xFloor"] = total / static_cast<double>(iterations) / floor;
    state.counters["bundles"] = static_cast<double>(signedMac().bundles.size());
}

std::shared_ptr<const ostrakit::SigningInspecting> freshInspector(const SignedMac& mac) {
    auto inner = std::make_shared<ostrakit::SecuritySigningInspector>(
        mac.root, std::chrono::seconds(10), std::make_shared<ostrakit::BlockingCallGuard>(4));
    return std::make_shared<ostrakit::CachingSigningInspector>(mac.root, inner);
}

std::unique_ptr<ostrakit::DeepSignatureVerifier> freshVerifier(const SignedMac& mac) {
    auto validator = std::make_shared<ostrakit::SecuritySignatureValidator>(
        mac.root, std::chrono::seconds(600), std::make_shared<ostrakit::BlockingCallGuard>(2));
    return std::make_unique<ostrakit::DeepSignatureVerifier>(mac.root, validator,
                                                             [] { return velmora::support::Date::now(); });
}

void BM_Floor_sha256sum(benchmark::State& state) {
    const SignedMac& mac = signedMac();
    const std::string command = "xargs -d '\\n' sha256sum < '" + mac.fileList.string() + "' > /dev/null";
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::system(command.c_str()));
    }
    state.counters["bundles"] = static_cast<double>(mac.bundles.size());
}

void BM_SigningInspection_cold(benchmark::State& state) {
    const SignedMac& mac = signedMac();
    measure(state, [&] {
        const auto inspector = freshInspector(mac);
        for (const std::string& bundle : mac.bundles) {
            benchmark::DoNotOptimize(inspector->inspect(bundle));
        }
    });
}

void BM_SigningInspection_warm(benchmark::State& state) {
    const SignedMac& mac = signedMac();
    const auto inspector = freshInspector(mac);
    for (const std::string& bundle : mac.bundles) {
        inspector->inspect(bundle);
    }
    measure(state, [&] {
        for (const std::string& bundle : mac.bundles) {
            benchmark::DoNotOptimize(inspector->inspect(bundle));
        }
    });
}

void BM_DeepVerification_cold(benchmark::State& state) {
    const SignedMac& mac = signedMac();
    measure(state, [&] {
        const auto verifier = freshVerifier(mac);
        for (const std::string& bundle : mac.bundles) {
            benchmark::DoNotOptimize(verifier->verify(bundle));
        }
    });
}

void BM_DeepVerification_warm(benchmark::State& state) {
    const SignedMac& mac = signedMac();
    const auto verifier = freshVerifier(mac);
    for (const std::string& bundle : mac.bundles) {
        verifier->verify(bundle);
    }
    measure(state, [&] {
        for (const std::string& bundle : mac.bundles) {
            benchmark::DoNotOptimize(verifier->verify(bundle));
        }
    });
}

}  // namespace

BENCHMARK(BM_Floor_sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SigningInspection_cold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SigningInspection_warm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DeepVerification_cold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DeepVerification_warm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
