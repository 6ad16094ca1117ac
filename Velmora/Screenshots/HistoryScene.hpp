#pragma once

#include <functional>

#include <QString>

namespace ostrakit {
struct Snapshot;
}

namespace velmora::app {

class AppModel;

// The history list as it stands with a removal that can be put back and a load that failed: a history of
// its own, over changes made from the scanned records, whose receipts can no longer be read when it is
// loaded the second time. `waitFor` runs the event loop until its condition holds. Returns whether the
// picture was written to `file`.
bool writeHistoryWithRestoreAndLoadError(AppModel& appModel, const ostrakit::Snapshot& snapshot,
                                         const QString& file,
                                         const std::function<void(const std::function<bool()>&)>& waitFor);

}  // namespace velmora::app
