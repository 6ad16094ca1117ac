#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>

#include "Ostrakit/Presentation/AppListFilter.hpp"
#include "Ostrakit/Presentation/InstalledAppDetail.hpp"
#include "Support/Calendar.hpp"
#include "Support/Clock.hpp"
#include "Velmora/Screens/AppsListModel.hpp"
#include "Velmora/Shell/RemoveAppAction.hpp"

namespace ostrakit {
struct PresentationSnapshot;
}

namespace velmora::app {

class AppDetailsModel;
class AppModel;
class MainWindowModel;

// What the apps screen shows and does, without widgets: the rows of the installed applications for the
// window's search text and app filter, the placeholder of an empty list, the selection (an application's
// path) with its detail, the removal the menu command may start, and which usage details are wanted.
//
// The selection is kept as a path and looked up among all applications of the presentation, so an
// application that the search or filter hides keeps its detail. It is cleared only when a new
// presentation no longer lists an application that the old one did.
class AppsScreenModel : public QObject {
    Q_OBJECT
  public:
    struct Environment {
        support::DateProvider now = support::systemDateProvider();
        // Asked at each build of the rows and of the detail, so a changed time zone shows with the next
        // scan as it does on the other screens.
        std::function<support::Calendar()> calendar = &support::Calendar::current;
        // The running user's home folder, written as "~" in the detail's path.
        std::string home;
    };

    // Why the list is empty, in the order the cases are tried.
    enum class EmptyReason { noPresentation, noSearchResults, nothingFlagged, noEntries, noFilterMatches };

    struct Placeholder {
        EmptyReason reason;
        std::string symbol;
        QString title;
        QString description;
        // Only the no-match case offers "Filter zurücksetzen".
        bool offersReset = false;

        friend bool operator==(const Placeholder&, const Placeholder&) = default;
    };

    // The placeholder of an empty list. The search text counts as typed, before trimming: a text of
    // blanks filters nothing, but an empty list under it is explained as a search without results.
    static Placeholder placeholder(bool hasPresentation, const QString& searchText,
                                   const ostrakit::AppListFilter& filter);
    // Origin, architecture or only-flagged differ from all, all, off; the sort order does not count.
    static bool isFilterActive(const ostrakit::AppListFilter& filter);
    // The filter with origin, architecture and only-flagged back to all, all, off, keeping the sort.
    static ostrakit::AppListFilter withoutFilters(ostrakit::AppListFilter filter);

    AppsScreenModel(AppModel* appModel, AppDetailsModel* details, MainWindowModel* window,
                    Environment environment, QObject* parent = nullptr);
    // A screen that goes while shown leaves nothing of its own on the details model's lists.
    ~AppsScreenModel() override;

    AppsListModel* list() { return &list_; }
    const AppsListModel* list() const { return &list_; }
    MainWindowModel* window() const { return window_; }
    const std::shared_ptr<const ostrakit::PresentationSnapshot>& presentation() const;

    // Absent while the list has rows.
    std::optional<Placeholder> placeholder() const;
    // Writes the filter without its filters, keeping the sort.
    void resetFilter();

    const std::optional<std::string>& selection() const { return selection_; }
    void setSelection(std::optional<std::string> path);
    // Among all applications of the presentation, not only the rows shown.
    const ostrakit::InstalledApp* selectedApp() const;
    // The detail of the selected application with its usage details as far as they are loaded.
    std::optional<ostrakit::InstalledAppDetail> selectedDetail() const;

    // The removal the "App entfernen …" command runs: none while a sheet is up or nothing is selected;
    // otherwise a request for the selected application as it is now, to uninstall, never a preview.
    std::optional<RemoveAppAction> removeSelectedApp() const;
    // What the row's context menu and the detail's buttons ask for.
    void requestRemoval(const ostrakit::InstalledApp& app, bool onlyLeftovers) const;

    // The screen came on screen or left it: usage details are refreshed, loaded for every application
    // while the list is sorted by a usage value, and no longer in the background once it is gone.
    void setShown(bool shown);
    bool isShown() const { return shown_; }
    // A row came on screen or left it (each call once per appearance).
    void rowShown(const std::string& path);
    void rowHidden(const std::string& path);

  signals:
    void rowsChanged();
    void selectionChanged();
    // The selected application's detail may read otherwise (new presentation, new usage details).
    void detailChanged();
    // The answer of removeSelectedApp() may have changed.
    void removeActionChanged();
    // A record asked for by another screen is to be scrolled to the middle of the list.
    void scrollRequested(const QString& path);

  private:
    void recomputeRows();
    // The calendar of this build; the rows' texts made for another calendar or another day are made anew.
    void takeCurrentCalendar();
    void presentationChanged();
    void followFocus();
    void followSort();
    // The detail shown counts as on screen for the details model like a row does.
    void updateDetailVisibility();

    AppModel* appModel_;
    QPointer<AppDetailsModel> details_;
    MainWindowModel* window_;
    Environment environment_;
    // What the rows' day counts are counted in, and the day they count to.
    std::optional<support::Calendar> rowsCalendar_;
    std::optional<support::Date> rowsDay_;
    AppsListModel list_;
    std::optional<std::string> selection_;
    bool selectedFound_ = false;
    bool shown_ = false;
    std::optional<std::string> visibleDetailPath_;
    QString shownSearch_;
    // The sort the background loading was last set for while shown.
    std::optional<ostrakit::AppSortOrder> backgroundSort_;
};

}  // namespace velmora::app
