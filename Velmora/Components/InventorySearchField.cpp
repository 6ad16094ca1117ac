#include "Velmora/Components/InventorySearchField.hpp"

#include <algorithm>

#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {

InventorySearchField::InventorySearchField(MainWindowModel* window, QWidget* parent)
    : QLineEdit(parent), window_(window) {
    setObjectName(QStringLiteral("searchField"));
    setClearButtonEnabled(true);
    setMinimumWidth(200);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QLineEdit::textEdited, this,
            [this](const QString& text) { window_->setSearchText(window_->section(), text); });
    connect(window_, &MainWindowModel::sectionChanged, this, &InventorySearchField::follow);
    connect(window_, &MainWindowModel::searchTextChanged, this, &InventorySearchField::follow);
    follow();
}

std::optional<QString> InventorySearchField::prompt(MainSection section) {
    switch (section) {
        case MainSection::apps:
            return QStringLiteral("Apps durchsuchen");
        case MainSection::permissions:
            return QStringLiteral("Apps und Dienste durchsuchen");
        case MainSection::autostart:
            return QStringLiteral("Autostart-Einträge durchsuchen");
        default:
            return std::nullopt;
    }
}

QSize InventorySearchField::sizeHint() const {
    // Qt's hint leaves room for 17 characters of the font besides the margins and the clear button; the
    // longest prompt takes that room instead.
    QSize hint = QLineEdit::sizeHint();
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const MainSection section : velmora::support::allCases<MainSection>()) {
        if (const auto shown = prompt(section)) {
            widest = std::max(widest, metrics.horizontalAdvance(*shown));
        }
    }
    hint.rwidth() += std::max(0, widest - metrics.horizontalAdvance(QLatin1Char('x')) * 17);
    return hint.expandedTo(minimumSize());
}

void InventorySearchField::follow() {
    const MainSection section = window_->section();
    const auto sectionPrompt = prompt(section);
    setPlaceholderText(sectionPrompt.value_or(QString()));
    setAccessibleName(sectionPrompt.value_or(QStringLiteral("Suche")));
    const QString text = window_->searchText(section);
    if (this->text() != text) {
        setText(text);
    }
}

}  // namespace velmora::app
