/*
 * Test doubles for the action tests. Each one implements one collaborator interface, writes its
 * calls as text into a shared Journal, and takes injected failures or scripted answers through
 * public members. The PrintTo overloads let gtest print removal results readably. ScriptedScanner
 * is the one that blocks: it hands out queued snapshots, one per request, and otherwise waits
 * until the caller's stop token fires, which is how timeouts and draining are tested. The failure
 * maps, `during`, the trash settings and ScriptedScanner's `answers` (outside answer()) are used
 * without a lock, so tests set them while no action is running.
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Ostrakit/Actions/AutostartActions.hpp"
#include "Ostrakit/Actions/PermissionActions.hpp"
#include "Ostrakit/Actions/RemovalReport.hpp"
#include "Ostrakit/Actions/RunningApplications.hpp"
#include "Ostrakit/Actions/ScanRequesting.hpp"
#include "Ostrakit/Actions/SecurityActions.hpp"
#include "Ostrakit/Actions/TrashPerforming.hpp"
#include "Ostrakit/Records/Snapshot.hpp"

namespace ostrakit {

// gtest finds this overload by argument-dependent lookup; the table is indexed by the kind's
// numeric value, so it relies on the enumerators being in this order, starting at 0.
inline void PrintTo(const RemovalReport::Result& result, std::ostream* out) {
    static constexpr const char* kinds[] = {"done", "doneWithWarning", "failed", "skipped"};
    *out << kinds[static_cast<int>(result.kind)] << "(" << result.message << ")";
}

// A subject that is neither a file nor a grant is printed as an autostart item.
inline void PrintTo(const RemovalReport::Entry& entry, std::ostream* out) {
    if (const auto* file = entry.subject.file()) {
        *out << "file " << file->path;
    } else if (const auto* grant = entry.subject.grant()) {
        *out << "grant " << grant->id();
    } else {
        *out << "item " << entry.subject.autostartItem()->id();
    }
    *out << ": ";
    PrintTo(entry.result, out);
}

}  // namespace ostrakit

namespace ostrakit::testing {

// Calls of all fakes in the order they happened, as text; shared so a test sees the interleaving.
class Journal {
  public:
    // Locked because actions and the test thread append from different threads.
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class FakePermissions final : public PermissionResetting {
  public:
    explicit FakePermissions(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    // Records the call before checking for an injected failure, so failed calls still appear in
    // the journal.
    void reset(const PermissionGrant& grant, std::stop_token) override {
        journal_->add("reset " + grant.id());
        if (const auto failure = failures.find(grant.id()); failure != failures.end()) {
            std::rethrow_exception(failure->second);
        }
    }
    std::map<std::string, std::exception_ptr> failures;

  private:
    std::shared_ptr<Journal> journal_;
};

class FakeAutostart final : public AutostartControlling {
  public:
    explicit FakeAutostart(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    void setEnabled(const AutostartItem& item, bool enabled, std::stop_token) override {
        journal_->add(std::string(enabled ? "enable " : "disable ") + item.id());
        fail(item);
    }
    // The backup path is built from the label, e.g. "de.example.agent" gives
    // "/Backups/de.example.agent.plist", which the coordinator test expects in the stored receipt.
    RemovalReceipt remove(const AutostartItem& item, std::stop_token) override {
        journal_->add("remove " + item.id());
        fail(item);
        return RemovalReceipt{item.label, "/Backups/" + item.label + ".plist", false, true, true};
    }
    // Looks up failures by the receipt's label, unlike the other methods, which use the item id.
    void restore(const RemovalReceipt& receipt, std::stop_token) override {
        journal_->add("restore " + receipt.label);
        if (const auto failure = failures.find(receipt.label); failure != failures.end()) {
            std::rethrow_exception(failure->second);
        }
    }
    // By item identifier (restore: by label).
    std::map<std::string, std::exception_ptr> failures;

  private:
    void fail(const AutostartItem& item) {
        if (const auto failure = failures.find(item.id()); failure != failures.end()) {
            std::rethrow_exception(failure->second);
        }
    }
    std::shared_ptr<Journal> journal_;
};

class FakeSecurity final : public SecurityControlling {
  public:
    explicit FakeSecurity(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    // Passes the coordinator's own stop token to `during`, so a test can block until the action is
    // cancelled.
    void perform(SecurityAction action, std::stop_token stop) override {
        journal_->add("perform " + std::string(velmora::support::rawValue(action)));
        if (during) {
            during(stop);
        }
    }
    std::function<void(std::stop_token)> during;

  private:
    std::shared_ptr<Journal> journal_;
};

// Answers fresh-scan requests from a script, one answer per request; without an answer left it waits
// until the request is stopped, like an engine whose scan never ends.
class ScriptedScanner final : public ScanRequesting {
  public:
    explicit ScriptedScanner(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    // "scan" is journaled before the failure check, so a failing request still shows up, but only
    // requests that pass the check are added to `sinces`, which requests() counts.
    std::optional<Snapshot> freshSnapshot(velmora::support::Date since, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        journal_->add("scan");
        if (failing) {
            throw std::runtime_error("Scanner kaputt");
        }
        sinces.push_back(since);
        ++waiting_;
        changed_.notify_all();
        // Wakes on a new answer or on a stop request; after a stop with nothing queued it journals
        // "scan stopped" and returns no snapshot.
        changed_.wait(lock, stop, [&] { return !answers.empty(); });
        --waiting_;
        if (answers.empty()) {
            journal_->add("scan stopped");
            return std::nullopt;
        }
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
    // An answer may itself be nullopt, for a scan that yields no snapshot.
    void answer(std::optional<Snapshot> snapshot) {
        std::lock_guard lock(mutex_);
        answers.push_back(std::move(snapshot));
        changed_.notify_all();
    }
    // Waits (in real time, briefly) until a request is pending.
    bool waitForRequest() {
        std::unique_lock lock(mutex_);
        // Bounded at 10 seconds of real time; returns false if no request is waiting by then.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ > 0; });
    }
    std::size_t requests() const {
        std::lock_guard lock(mutex_);
        return sinces.size();
    }

    std::deque<std::optional<Snapshot>> answers;
    std::vector<velmora::support::Date> sinces;
    // Makes every request throw, as a scanner that should not fail still might.
    std::atomic<bool> failing{false};

  private:
    std::shared_ptr<Journal> journal_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    int waiting_ = 0;
};

// Says "running" for the calls listed, counted from 1.
class FakeRunningApps final : public RunningApplicationChecking {
  public:
    // Counts calls across all apps; e.g. runningOnCalls {2} makes only the second call report
    // running.
    bool isRunning(const InstalledApp&) const override {
        std::lock_guard lock(mutex_);
        ++calls;
        return runningOnCalls.contains(calls);
    }
    std::set<int> runningOnCalls;
    mutable int calls = 0;

  private:
    mutable std::mutex mutex_;
};

// Applies the caller's check like a real trash and reports every other item trashed, unless the test set
// an outcome for its path or left it out.
class FakeTrash final : public TrashPerforming {
  public:
    explicit FakeTrash(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    TrashPermission permission() override {
        journal_->add("permission");
        return answer;
    }
    // The caller's check comes first, so a blocked candidate stays blocked whatever outcome is
    // set; paths in withoutOutcome get no entry at all, and `failure` is copied into every report.
    TrashReport trash(const std::vector<LeftoverCandidate>& candidates,
                      const BlockingReason& check) override {
        std::string line = "trash";
        TrashReport report;
        for (const auto& candidate : candidates) {
            line += " " + candidate.path;
            if (const auto reason = check(candidate)) {
                report.outcomes.emplace(candidate.path, TrashItemOutcome::blocked(*reason));
            } else if (!withoutOutcome.contains(candidate.path)) {
                const auto set = outcomes.find(candidate.path);
                report.outcomes.emplace(candidate.path,
                                        set != outcomes.end() ? set->second : TrashItemOutcome::trashed());
            }
        }
        journal_->add(line);
        report.failure = failure;
        return report;
    }

    TrashPermission answer = TrashPermission::granted();
    std::map<std::string, TrashItemOutcome> outcomes;
    std::set<std::string> withoutOutcome;
    std::optional<std::string> failure;

  private:
    std::shared_ptr<Journal> journal_;
};

}  // namespace ostrakit::testing
