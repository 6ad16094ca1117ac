/*
 * Maps a signing kind to a text, a symbol and a colour, and shows them in one row as a symbol
 * followed by selectable text. Both the constructor and setSigning store the info and call apply,
 * which refreshes the symbol, the text and the accessible name from look and title. setSigning
 * skips all of this when the info is unchanged. Accessibility reads the widget as one static text.
 */
#include "Velmora/Components/SigningLabel.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Desktop/CombinedAccessible.hpp"

namespace velmora::app {

using Kind = ostrakit::SigningInfo::Kind;

SigningLabel::Look SigningLabel::look(const ostrakit::SigningInfo& signing) {
    const std::string check = "checkmark.circle.fill";
    const std::string triangle = "exclamationmark.triangle.fill";
    // Apple, App Store and notarised Developer ID get a green check. Unnotarised Developer ID,
    // development and ad-hoc signatures get an orange triangle. Unsigned gets a red octagon.
    switch (signing.kind) {
        case Kind::apple:
            return {QStringLiteral("Apple"), check, Palette::green()};
        case Kind::appStore:
            return {QStringLiteral("App Store"), check, Palette::green()};
        case Kind::developerID:
            if (signing.isNotarized) {
                return {QStringLiteral("Developer ID, notarisiert"), check, Palette::green()};
            }
            return {QStringLiteral("Developer ID, nicht notarisiert"), triangle, Palette::orange()};
        case Kind::development:
            return {QStringLiteral("Entwicklerzertifikat (lokaler Build)"), triangle, Palette::orange()};
        case Kind::adHoc:
            return {QStringLiteral("Ad-hoc-signiert"), triangle, Palette::orange()};
        case Kind::unsigned_:
            return {QStringLiteral("Nicht signiert"), "xmark.octagon.fill", Palette::red()};
        case Kind::unknown:
            break;
    }
    // Unknown, and any value outside the listed cases, falls through to a grey "Unbekannt".
    return {QStringLiteral("Unbekannt"), "info.circle.fill", Palette::secondaryText()};
}

QString SigningLabel::title(const ostrakit::SigningInfo& signing) {
    QString text = look(signing).kindText;
    // An App Store signature with team "ABC" reads "App Store · Team ABC". The identifier is
    // isolated by PlainText.
    if (signing.teamID) {
        // An empty identifier that is present still gets the separator.
        text += QStringLiteral(" \u00B7 Team ") + PlainText::isolated(*signing.teamID);
    }
    return text;
}

SigningLabel::SigningLabel(const ostrakit::SigningInfo& signing, QWidget* parent) : QWidget(parent) {
    // Read as its text: the symbol only repeats the kind of signature in colour.
    CombinedAccessible::install<SigningLabel, QAccessible::StaticText>();
    setObjectName(QStringLiteral("signingLabel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The symbol's size is the font's ascent plus 2, so it matches the text line. The placeholder
    // symbol is replaced by apply.
    symbol_ = new SymbolLabel("info.circle.fill", Palette::secondaryText(), QFontMetrics(font()).ascent() + 2, this);
    symbol_->setObjectName(QStringLiteral("signingSymbol"));
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    text_ = PlainText::label({}, this);
    text_->setObjectName(QStringLiteral("signingText"));
    // The mouse can select the text for copying; the keyboard cannot.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text_, 1);
    // signing_ must be set before apply, which reads it.
    signing_ = signing;
    apply();
}

void SigningLabel::setSigning(const ostrakit::SigningInfo& signing) {
    if (signing == signing_) {
        return;
    }
    signing_ = signing;
    apply();
}

void SigningLabel::apply() {
    const Look shown = look(signing_);
    symbol_->setSymbol(shown.systemImage, shown.color);
    const QString text = title(signing_);
    text_->setText(text);
    setAccessibleName(text);
}

QString SigningLabel::text() const {
    return text_->text();
}
QString SigningLabel::symbol() const {
    return symbol_->symbol();
}
QColor SigningLabel::color() const {
    return symbol_->color();
}

}  // namespace velmora::app
