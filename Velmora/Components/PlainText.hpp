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
    // Lets `label` wrap onto as many lines as its width needs, growing the layout around it to fit. A size
    // policy set on a wrapping label afterwards drops its height-for-width until its text next changes,
    // so both are set here, together.
    static void wrap(QLabel* label, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical);
    // A tooltip that shows `text` as typed.
    static QString toolTip(const QString& text);
};

}  // namespace velmora::app
