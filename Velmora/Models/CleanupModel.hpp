#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Leftovers/OrphanScanResult.hpp"
#include "Ostrakit/Presentation/CleanupPresentation.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Velmora/Models/CancellableSearch.hpp"

namespace velmora::app {

// The cleanup screen's search for what removed applications left behind, run only when asked, with its
// page, the ticked entries and whether the result has grown too old to act on (ten minutes after it
// arrived). Lives as long as the application, so a result survives leaving the screen. Nothing is
// removed here.
class CleanupModel : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds defaultLifetime{600'000};

    using Scan = std::function<ostrakit::OrphanScanResult(const ostrakit::Snapshot&, std::stop_token)>;

    CleanupModel(Scan scan, std::string home, CancellableSearch::Executor executor = {},
                 std::chrono::milliseconds lifetime = defaultLifetime, QObject* parent = nullptr);

    CancellableSearch& search() { return search_; }
    const std::optional<ostrakit::CleanupPresentation>& presentation() const { return presentation_; }
    const ostrakit::RemovalSelection& selection() const { return selection_; }
    void setSelection(ostrakit::RemovalSelection selection);
    bool isExpired() const { return isExpired_; }
    const std::optional<ostrakit::OrphanScanResult>& result() const { return result_; }

    // Drops the page and result at once and searches the snapshot anew.
    void startSearch(std::shared_ptr<const ostrakit::Snapshot> snapshot);
    // The cleanup plan for the ticked entries; none without a result. Still answers after expiry.
    std::optional<ostrakit::RemovalPlan> plan() const;

  signals:
    void presentationChanged();
    void selectionChanged();
    void expiredChanged();

  private:
    void setExpired(bool expired);

    Scan scan_;
    std::string home_;
    CancellableSearch search_;
    std::optional<ostrakit::CleanupPresentation> presentation_;
    ostrakit::RemovalSelection selection_;
    bool isExpired_ = false;
    std::optional<ostrakit::OrphanScanResult> result_;
    QTimer expiry_;
};

}  // namespace velmora::app
