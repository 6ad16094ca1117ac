#pragma once

#include <memory>

#include "Ostrakit/Records/InstalledApp.hpp"
#include "Platform/Workspace.hpp"

namespace ostrakit {

// Whether an installed application runs.
class RunningApplicationChecking {
  public:
    virtual ~RunningApplicationChecking() = default;
    virtual bool isRunning(const InstalledApp& app) const = 0;
};

// The workspace's list of running applications, read afresh on every call; keeps nothing.
//
// A running application matches an installed one when both have bundle identifiers equal without
// regard to letter case; otherwise (either lacks one, or they differ) when its bundle location,
// standardised ("." and
// ".." taken out, links left alone) and lower-cased, equals the installed path lower-cased. So a copy of
// the app running from another folder matches by identifier, and an app without one by its path alone.
//
// The platform's list belongs to the main thread; the workspace here may be read from any thread, so
// isRunning needs no hop. terminate is meant for the main thread all the same, as the platform's is.
class WorkspaceRunningApplications final : public RunningApplicationChecking {
  public:
    explicit WorkspaceRunningApplications(std::shared_ptr<velmora::platform::Workspace> workspace);

    bool isRunning(const InstalledApp& app) const override;
    // Asks every matching application in turn to quit, without waiting for it to end. False when none
    // matches, or at the first one that refuses (the ones after it are not asked).
    bool terminate(const InstalledApp& app) const;

    static bool matches(const velmora::platform::RunningApplication& running, const InstalledApp& app);

  private:
    std::shared_ptr<velmora::platform::Workspace> workspace_;
};

}  // namespace ostrakit
