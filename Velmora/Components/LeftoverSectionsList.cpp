/*
 * Builds a single column of section headers and selection rows, all direct children of this
 * widget. headers() and rows() find them again without reaching into nested widgets. Every row is
 * given the same selection binding.
 */
#include "Velmora/Components/LeftoverSectionsList.hpp"

#include <QVBoxLayout>

#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SectionHeader.hpp"

namespace velmora::app {

LeftoverSectionsList::LeftoverSectionsList(const std::vector<ostrakit::LeftoverSection>& sections,
                                           SelectionBinding selection, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("leftoverSectionsList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (const ostrakit::LeftoverSection& section : sections) {
        // Nothing has been added before the first header, so the extra 8-point gap only separates
        // a section from the one before it.
        if (column->count() > 0) {
            column->addSpacing(8);
        }
        column->addWidget(new SectionHeader(PlainText::from(section.title()), PlainText::from(section.sizeText), this));
        for (const ostrakit::LeftoverRow& row : section.rows) {
            column->addWidget(new SelectionToggleRow(SelectionToggleRow::content(row), selection, this));
        }
    }
}

QList<SectionHeader*> LeftoverSectionsList::headers() const {
    return findChildren<SectionHeader*>(Qt::FindDirectChildrenOnly);
}

QList<SelectionToggleRow*> LeftoverSectionsList::rows() const {
    return findChildren<SelectionToggleRow*>(Qt::FindDirectChildrenOnly);
}

}  // namespace velmora::app
