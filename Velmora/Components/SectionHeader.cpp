/*
 * Lays out a title label and, after a stretch, an optional dimmed trailing label. The whole header
 * gets one accessible name built from both texts.
 */
#include "Velmora/Components/SectionHeader.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

SectionHeader::SectionHeader(const QString& title, const std::optional<QString>& trailing, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sectionHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    title_ = PlainText::label(title, this);
    title_->setObjectName(QStringLiteral("sectionTitle"));
    row->addWidget(title_);
    row->addStretch(1);
    row->addSpacing(8);
    if (trailing) {
        trailing_ = PlainText::label(*trailing, this);
        trailing_->setObjectName(QStringLiteral("sectionTrailing"));
        Palette::dim(trailing_);
        row->addWidget(trailing_);
    }
    // With title "Apps" and trailing "3 MB" the name is "Apps, 3 MB". Without trailing text it is
    // the title alone.
    setAccessibleName(trailing ? title + QStringLiteral(", ") + *trailing : title);
}

QString SectionHeader::title() const {
    return title_->text();
}

QString SectionHeader::trailing() const {
    // trailing_ stays null when no trailing text was given, so this returns an empty QString.
    return trailing_ != nullptr ? trailing_->text() : QString();
}

}  // namespace velmora::app
