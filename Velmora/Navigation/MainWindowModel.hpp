#pragma once

#include <map>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "Ostrakit/History/HistoryEvent.hpp"
#include "Ostrakit/Presentation/AppListFilter.hpp"
#include "Ostrakit/Presentation/HistoryFilter.hpp"
#include "Velmora/Models/RemovalRequest.hpp"
#include "Velmora/Navigation/ListFilter.hpp"
#include "Velmora/Navigation/MainSection.hpp"

namespace velmora::app {

// The state of one main window: the section shown, each section's search text and list filter, the
// history's and the application list's filters, how permissions are grouped, which record a screen is
// to bring into view, the removal being confirmed and whether the onboarding sheet is up. Lives on the
// GUI thread; nothing of it is stored, a new window starts from the defaults. Each field has its own
// signal, sent only when a write changes the value.
class MainWindowModel : public QObject {
    Q_OBJECT
  public:
    explicit MainWindowModel(QObject* parent = nullptr);

    MainSection section() const { return section_; }
    void setSection(MainSection section);

    // Empty for a section without a search text.
    QString searchText(MainSection section) const;
    // Stores the text for the section, an empty text included.
    void setSearchText(MainSection section, const QString& text);
    const std::map<MainSection, QString>& searchTexts() const { return searchTexts_; }

    // The default filter for a section without one.
    ListFilter filter(MainSection section) const;
    void setFilter(MainSection section, const ListFilter& filter);
    // Removes the section's filter, so it falls back to the default.
    void resetFilter(MainSection section);
    const std::map<MainSection, ListFilter>& filters() const { return filters_; }

    const ostrakit::HistoryFilter& historyFilter() const { return historyFilter_; }
    void setHistoryFilter(const ostrakit::HistoryFilter& filter);

    const ostrakit::AppListFilter& appFilter() const { return appFilter_; }
    void setAppFilter(const ostrakit::AppListFilter& filter);

    PermissionsGrouping permissionsGrouping() const { return permissionsGrouping_; }
    void setPermissionsGrouping(PermissionsGrouping grouping);

    const std::optional<std::string>& focusedRecordID() const { return focusedRecordID_; }
    void setFocusedRecordID(std::optional<std::string> recordID);

    const std::optional<RemovalRequest>& removalRequest() const { return removalRequest_; }
    void setRemovalRequest(std::optional<RemovalRequest> request);

    bool isOnboardingPresented() const { return isOnboardingPresented_; }
    void setOnboardingPresented(bool presented);

    // A removal request is set, or the onboarding sheet is up.
    bool isPresentingSheet() const { return removalRequest_.has_value() || isOnboardingPresented_; }

    // Back to the state of a new window: the overview, no search texts, filters, focus or removal. The
    // onboarding flag stays, as it mirrors a sheet the window does not own. Each field that changes
    // sends its signal.
    void startOver();

    // Opens a section as if fresh: its search text and list filter go (the filter keeping only the
    // flag passed in), the focused record is cleared, the application and history filters are reset
    // for their sections. Other sections keep theirs. A caller that wants a record focused writes it
    // afterwards.
    void show(MainSection section, bool onlyFlagged = false);
    // Opens the section of the event's record and focuses it; a removal opens the history instead,
    // since the removed record is nowhere else to be seen.
    void show(const ostrakit::HistoryEvent& event);

  signals:
    void sectionChanged();
    void searchTextChanged();
    void filtersChanged();
    void historyFilterChanged();
    void appFilterChanged();
    void permissionsGroupingChanged();
    void focusedRecordIDChanged();
    void removalRequestChanged();
    void onboardingPresentedChanged();

  private:
    MainSection section_ = MainSection::overview;
    std::map<MainSection, QString> searchTexts_;
    std::map<MainSection, ListFilter> filters_;
    ostrakit::HistoryFilter historyFilter_;
    ostrakit::AppListFilter appFilter_;
    PermissionsGrouping permissionsGrouping_ = PermissionsGrouping::byApp;
    std::optional<std::string> focusedRecordID_;
    std::optional<RemovalRequest> removalRequest_;
    bool isOnboardingPresented_ = false;
};

}  // namespace velmora::app
