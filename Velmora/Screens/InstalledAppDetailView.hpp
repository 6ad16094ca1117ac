#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QScrollArea>
#include <QStringList>

#include "Ostrakit/Presentation/InstalledAppDetail.hpp"

namespace ostrakit {
struct PresentationSnapshot;
}

class QPushButton;
class QVBoxLayout;

namespace velmora::app {

class AppIconCache;
class BusyIndicator;
class MainWindowModel;

// The detail pane of one installed application: icon, name, origin and badges; "App entfernen …" and
// "Reste anzeigen"; the facts ("Angaben"), the location ("Ort") with "Im Finder zeigen"; and, where there
// are any, its findings ("Hinweise"), grants ("Berechtigungen") and autostart items ("Autostart"), each
// of which opens its section with the record focused. It only shows and navigates: the removal buttons
// hand a request to the window's model, revealing is its owner's (revealRequested).
//
// The removal buttons are disabled, with a small spinner "Aktion läuft" beside them, while an action
// runs for this application's path.
class InstalledAppDetailView : public QScrollArea {
    Q_OBJECT
  public:
    // Without an icon cache the header has no icon.
    InstalledAppDetailView(MainWindowModel* window, AppIconCache* icons, QWidget* parent = nullptr);

    // Shows a detail; an equal detail with equal badges changes nothing, so usage details arriving for
    // other applications cost no rebuild.
    void setDetail(const ostrakit::InstalledAppDetail& detail,
                   std::shared_ptr<const ostrakit::PresentationSnapshot> presentation);
    const std::optional<ostrakit::InstalledAppDetail>& detail() const { return detail_; }

    // The record identifier of the action now running, none when no action runs.
    void setRunningRecordID(std::optional<std::string> recordID);
    bool isBusy() const;

    // The object names of the sections shown, top to bottom: "header", "removalActions", "facts",
    // "location", then "findings", "grants", "autostart" where there are any.
    QStringList sections() const;

  signals:
    // The application bundle at this path (the real path, not the one shown) is to be revealed.
    void revealRequested(const QString& path);

  private:
    void rebuild();
    void updateBusy();
    QWidget* section(const QString& objectName, const QString& title);
    void addHeader();
    void addRemovalActions();
    void addFacts();
    void addLocation();
    void addFindings();
    void addGrants();
    void addAutostartItems();

    MainWindowModel* window_;
    AppIconCache* icons_;
    std::optional<ostrakit::InstalledAppDetail> detail_;
    std::shared_ptr<const ostrakit::PresentationSnapshot> presentation_;
    std::optional<std::string> runningRecordID_;
    QWidget* page_;
    QVBoxLayout* column_;
    QWidget* removalButtons_ = nullptr;
    BusyIndicator* busy_ = nullptr;
};

}  // namespace velmora::app
