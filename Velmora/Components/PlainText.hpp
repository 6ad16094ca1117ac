#pragma once

#include <string_view>

#include <QLabel>
#include <QString>

namespace velmora::app {

// Record texts (names, labels, paths, identifiers) come from outside: Qt would take a text that looks
// like markup for rich text, so every label here is fixed to plain text and every tooltip is escaped.
struct PlainText {
    static QString from(std::string_view utf8);
    // A record's text (a name, label, path or program line) as the window shows it, alone or among its
    // own words: on one line, its direction controls dropped and, when it holds right-to-left
    // characters, isolated, so that it can never reorder what stands around it (see
    // support::isolatedText). Every record text that is drawn or read out goes through here or comes
    // from a text built with support::isolatedText.
    static QString isolated(std::string_view utf8);
    static QString isolated(const QString& text);
    // A failure or outcome text as the window shows it: such a text may carry an outside label or path
    // as a tool or the helper was given it, so it goes through support::isolatedMessage once, where it is
    // shown (banners, notices, error rows), and keeps the isolates of the record texts it was built from.
    static QString message(std::string_view utf8);
    static QString message(const QString& text);
    // A label that never interprets its text.
    static QLabel* label(const QString& text, QWidget* parent = nullptr);
    // Lets `label` wrap onto as many lines as its width needs, growing the layout around it to fit. A size
    // policy set on a wrapping label afterwards drops its height-for-width until its text next changes,
    // so both are set here, together.
    static void wrap(QLabel* label, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical);
    // A tooltip that shows `text` as typed. Set it on a widget with setToolTip() below, which keeps the
    // markup that protects the text away from assistive technology.
    static QString toolTip(const QString& text);
    // Gives `widget` the tooltip `text`, shown as typed. Qt reads a widget's tooltip to assistive
    // technology as its description when it has none of its own, markup and all; so the plain text
    // becomes the description too, unless the widget was given another one.
    static void setToolTip(QWidget* widget, const QString& text);
    // The text to give a button, action, menu item, check box, group box or tab, so that it shows
    // `text` as typed: Qt takes an ampersand there for the marker of a keyboard mnemonic, drops it from
    // what is drawn and read out, and binds Alt plus the next letter. Every such title goes through
    // here, whether it holds a record's text or a fixed one ("Datenschutz & Sicherheit öffnen").
    static QString buttonText(const QString& text);
};

}  // namespace velmora::app
