/*
 * Builds a vertical stack of section headers, toggle rows and plain widgets for a removal
 * selection, with every toggle row bound to the one SelectionBinding given at construction. Each
 * add call appends below what is already there, so callers build the list top to bottom. Toggle
 * rows are also remembered in rows_ in the order they were added. checkBox and identifiers walk
 * rows_, so headers and plain widgets never take part in lookups.
 */
#include "Velmora/Screens/RemovalSelectionRows.hpp"

#include <QCheckBox>
#include <QVBoxLayout>

#include "Velmora/Components/LeftoverSectionsList.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SectionHeader.hpp"

namespace velmora::app {

RemovalSelectionRows::RemovalSelectionRows(SelectionBinding selection, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)) {
    // Zero margins leave the outer spacing to whatever holds this widget, and 6 is the gap between
    // consecutive entries.
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
}

void RemovalSelectionRows::addHeader(const QString& title, const std::optional<QString>& trailing) {
    auto* header = new SectionHeader(title, trailing, this);
    // The extra 8 on top of the layout's 6 spacing sets a header apart from the rows of the
    // section above it.
    header->setContentsMargins(0, 8, 0, 0);
    layout_->addWidget(header);
}

// The list widget lays out its own headers and rows and holds them, not this layout. Its rows are
// still copied into rows_ so that checkBox and identifiers reach them.
void RemovalSelectionRows::addLeftoverSections(const std::vector<ostrakit::LeftoverSection>& sections) {
    auto* list = new LeftoverSectionsList(sections, selection_, this);
    layout_->addWidget(list);
    for (SelectionToggleRow* row : list->rows()) {
        rows_.push_back(row);
    }
}

void RemovalSelectionRows::addLeftovers(const ostrakit::LeftoverSection& section) {
    // One row per leftover, each carrying the section's title because no header precedes these
    // rows.
    for (const ostrakit::LeftoverRow& row : section.rows) {
        addRow(new SelectionToggleRow(SelectionToggleRow::content(row, PlainText::from(section.title())), selection_,
                                      this));
    }
}

void RemovalSelectionRows::addGrant(const ostrakit::PermissionGrant& grant,
                                    const ostrakit::ActionAvailability& availability) {
    addRow(new SelectionToggleRow(SelectionToggleRow::content(grant, availability), selection_, this));
}

void RemovalSelectionRows::addAutostartItem(const ostrakit::AutostartItem& item,
                                            const ostrakit::ActionAvailability& availability) {
    addRow(new SelectionToggleRow(SelectionToggleRow::content(item, availability), selection_, this));
}

// The widget is reparented so it is destroyed with this one. It is not put in rows_, so it has no
// checkbox lookup.
void RemovalSelectionRows::addWidget(QWidget* widget) {
    widget->setParent(this);
    layout_->addWidget(widget);
}

void RemovalSelectionRows::addRow(SelectionToggleRow* row) {
    layout_->addWidget(row);
    rows_.push_back(row);
}

// Linear search in the order the rows were added. If two rows share an id, the first one wins.
QCheckBox* RemovalSelectionRows::checkBox(const std::string& id) const {
    for (SelectionToggleRow* row : rows_) {
        if (row->content().id == id) {
            return row->checkBox();
        }
    }
    return nullptr;
}

// Ids come in the order the rows were added, and duplicates are kept.
std::vector<std::string> RemovalSelectionRows::identifiers() const {
    std::vector<std::string> ids;
    for (SelectionToggleRow* row : rows_) {
        ids.push_back(row->content().id);
    }
    return ids;
}

}  // namespace velmora::app
