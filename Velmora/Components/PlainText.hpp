#pragma once

#include <string_view>

#include <QLabel>
#include <QString>

namespace velmora::app {

// Record texts (names, labels, paths, identifiers) come from outside: Qt would take a text that looks
// like markup for rich text, so every label here is fixed to plain text and every tooltip is escaped.
struct PlainText {
    static QString from(std::string_view utf8);
    // A label that never interprets its text.
    static QLabel* label(const QString& text, QWidget* parent = nullptr);
    // A tooltip that shows `text` as typed.
    static QString toolTip(const QString& text);
};

}  // namespace velmora::app
