/*
 * Builds the app list's filter menu and keeps its check marks in step with the window model's app
 * filter. Each item carries a data key, "field:rawValue" or "onlyFlagged", set when the content is
 * built. A click copies the filter, changes one field and writes it back through setAppFilter. The
 * resulting appFilterChanged calls follow, which rebuilds the three expected keys and ticks the
 * matching items.
 */
#include "Velmora/Screens/AppFilterMenu.hpp"

#include <QActionGroup>
#include <QMenu>

#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Screens/AppsScreenModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {

namespace {

using ostrakit::AppListFilter;

// For example, field origin with raw value x gives "origin:x"; the prefix keeps equal raw values
// of different pickers apart.
QString key(const char* field, std::string_view rawValue) {
    return QString::fromLatin1(field) + QLatin1Char(':') + PlainText::from(rawValue);
}

// One inline picker: a section title, then one exclusive item per case, each writing its case into the
// window's filter.
template <class Enum>
void addPicker(QMenu* menu, MainWindowModel* window, const QString& title, const char* field,
               Enum AppListFilter::*member) {
    menu->addSection(PlainText::buttonText(title));
    // A QActionGroup is exclusive by default, so only one item per picker stays checked.
    auto* group = new QActionGroup(menu);
    for (const Enum value : support::allCases<Enum>()) {
        QAction* action =
            menu->addAction(PlainText::buttonText(PlainText::from(AppListFilter::title(value))));
        action->setCheckable(true);
        action->setData(key(field, support::rawValue(value)));
        group->addAction(action);
        // The member pointer and value are captured, so each item rewrites only its own field.
        QObject::connect(action, &QAction::triggered, window, [window, member, value] {
            AppListFilter filter = window->appFilter();
            filter.*member = value;
            window->setAppFilter(filter);
        });
    }
}

}  // namespace

AppFilterMenu::AppFilterMenu(MainWindowModel* window, QWidget* parent)
    : FilterMenu(QStringLiteral("Apps filtern und sortieren"), parent), window_(window) {
    setObjectName(QStringLiteral("appFilterMenu"));
    setContent([this](QMenu* menu) {
        addPicker(menu, window_, QStringLiteral("Sortieren nach"), "sort", &AppListFilter::sort);
        addPicker(menu, window_, QStringLiteral("Herkunft"), "origin", &AppListFilter::origin);
        addPicker(menu, window_, QStringLiteral("Architektur"), "architecture", &AppListFilter::architecture);
        QAction* flagged = menu->addAction(PlainText::buttonText(QStringLiteral("Nur auffällige")));
        flagged->setCheckable(true);
        flagged->setData(QStringLiteral("onlyFlagged"));
        connect(flagged, &QAction::triggered, this, [this](bool on) {
            AppListFilter filter = window_->appFilter();
            filter.onlyFlagged = on;
            window_->setAppFilter(filter);
        });
    });
    connect(this, &FilterMenu::resetRequested, this,
            [this] { window_->setAppFilter(AppsScreenModel::withoutFilters(window_->appFilter())); });
    connect(window_, &MainWindowModel::appFilterChanged, this, &AppFilterMenu::follow);
    // Run once so the first display already matches the current filter.
    follow();
}

void AppFilterMenu::follow() {
    const AppListFilter& filter = window_->appFilter();
    const QStringList chosen = {key("sort", support::rawValue(filter.sort)),
                                key("origin", support::rawValue(filter.origin)),
                                key("architecture", support::rawValue(filter.architecture))};
    for (QAction* item : menu()->actions()) {
        const QString itemKey = item->data().toString();
        // Section headers and other items carry no data, so they are left untouched.
        if (itemKey == QStringLiteral("onlyFlagged")) {
            item->setChecked(filter.onlyFlagged);
        } else if (!itemKey.isEmpty()) {
            item->setChecked(chosen.contains(itemKey));
        }
    }
    // The menu's active mark follows isFilterActive, whatever items are ticked.
    setActive(AppsScreenModel::isFilterActive(filter));
}

}  // namespace velmora::app
