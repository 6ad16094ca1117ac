#include "Velmora/Components/InventorySearchField.hpp"

#include <algorithm>

#include <QStyle>
#include <QToolButton>

#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {

InventorySearchField::InventorySearchField(MainWindowModel* window, QWidget* parent)
    : QLineEdit(parent), window_(window) {
    setObjectName(QStringLiteral("searchField"));
    setClearButtonEnabled(true);
    // Qt makes the clear button a tool button of the field's, with no name: a screen reader met an
    // unnamed button while the field held text. Named, it reads as what a click on it does.
    clearButton_ = findChild<QToolButton*>();
    if (clearButton_ != nullptr) {
        clearButton_->setAccessibleName(QStringLiteral("Suche löschen"));
    }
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
    // Qt counts the clear button's room (its width and the style's icon margin) only while the button
    // shows, that is while the field holds text: the first character widened the field and clearing
    // narrowed it again. The room is kept whatever the field holds.
    if (clearButton_ != nullptr && text().isEmpty()) {
        hint.rwidth() +=
            clearButton_->width() + style()->pixelMetric(QStyle::PM_LineEditIconMargin, nullptr, this);
    }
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
