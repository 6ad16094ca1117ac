#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

QString PlainText::from(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QLabel* PlainText::label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

void PlainText::wrap(QLabel* label, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical) {
    label->setWordWrap(true);
    QSizePolicy policy(horizontal, vertical);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
}

QString PlainText::toolTip(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    // Marked as rich text on purpose, so the escaped markup is shown literally, line breaks kept.
    return QStringLiteral("<qt style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</qt>");
}

}  // namespace velmora::app
