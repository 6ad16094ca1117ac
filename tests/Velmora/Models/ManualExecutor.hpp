#pragma once

#include <QCoreApplication>

#include <deque>
#include <functional>

#include "Velmora/Models/CancellableSearch.hpp"

namespace velmora::app::testing {

// Runs a search's work only when the test says so, on the test's thread, and then lets the queued
// completion arrive.
struct ManualExecutor {
    CancellableSearch::Executor function() {
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    void runNext() {
        auto job = std::move(jobs.front());
        jobs.pop_front();
        job();
        QCoreApplication::processEvents();
    }
    std::deque<std::function<void()>> jobs;
};

}  // namespace velmora::app::testing
