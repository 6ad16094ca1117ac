/*
 * Builds the small widgets that mark a permission record: a row of tinted capsules for its badges,
 * one icon-and-caption line per risk finding and one for a cleanup hint, and a line giving why an
 * action is refused. The three public builders are independent of each other. hintLines and
 * lockLine both go through the file-local symbolLine, so every hint line gets the same 12-point
 * symbol, wrapping caption and accessible name. Each widget is created under the given parent and
 * returned without being placed in a layout; the caller adds it.
 */
#include "Velmora/Screens/GrantBadges.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Screens/PermissionStyle.hpp"

namespace velmora::app {

namespace {

// The symbol is top-aligned with stretch 0 and the caption takes stretch 1, so a long wrapped
// caption grows downward while the icon stays beside its first line.
QWidget* symbolLine(std::string_view symbol, const QColor& color, const QString& text, const QString& objectName,
                    QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(objectName);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new SymbolLabel(symbol, color, 12, line), 0, Qt::AlignTop);
    auto* label = PlainText::label(text, line);
    label->setObjectName(QStringLiteral("hintText"));
    label->setWordWrap(true);
    PermissionStyle::caption(label);
    layout->addWidget(label, 1);
    // The caption text is also the whole line's accessible name, so assistive tools read icon and
    // text as one item.
    line->setAccessibleName(text);
    return line;
}

}  // namespace

QWidget* GrantBadges::badgesRow(const std::vector<ostrakit::RecordBadge>& badges, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("badgesRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (const ostrakit::RecordBadge& badge : badges) {
        // A New badge is green whatever tone it carries; every other badge takes its colour from
        // its tone.
        const QColor color = badge.is<ostrakit::RecordBadge::New>() ? Palette::green() : Palette::tone(badge.tone());
        auto* capsule = PlainText::label(PlainText::from(badge.title()), row);
        capsule->setObjectName(QStringLiteral("badge"));
        capsule->setAccessibleName(PlainText::from(badge.accessibilityText()));
        QFont font = capsule->font();
        // Scales the inherited size to 85%, e.g. 13 pt becomes 11.05 pt.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setWeight(QFont::DemiBold);
        capsule->setFont(font);
        QColor fill = color;
        // The background is the text colour at 15% opacity, a faint wash of the badge's colour;
        // HexArgb keeps that alpha in the style sheet string.
        fill.setAlphaF(0.15);
        capsule->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 7px; padding: 1px 6px; }")
                                   .arg(color.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
        layout->addWidget(capsule);
    }
    // The row is returned even when empty, so callers need no null check; hidden, it takes no slot
    // in the surrounding layout's spacing.
    if (badges.empty()) {
        row->hide();
    }
    return row;
}

std::vector<QWidget*> GrantBadges::hintLines(const std::vector<ostrakit::RiskFinding>& findings,
                                             const std::optional<ostrakit::CleanupHint>& cleanupHint,
                                             QWidget* parent) {
    std::vector<QWidget*> lines;
    // Findings keep their given order; any severity other than high gets orange.
    for (const ostrakit::RiskFinding& finding : findings) {
        const QColor color =
            finding.severity == ostrakit::RiskFinding::Severity::high ? Palette::red() : Palette::orange();
        lines.push_back(symbolLine("exclamationmark.triangle.fill", color, PlainText::from(finding.message),
                                   QStringLiteral("findingHint"), parent));
    }
    if (cleanupHint) {
        lines.push_back(symbolLine("trash", Palette::secondaryText(), PlainText::from(cleanupHint->message),
                                   QStringLiteral("cleanupHint"), parent));
    }
    return lines;
}

QWidget* GrantBadges::lockLine(const QString& reason, QWidget* parent) {
    return symbolLine("lock", Palette::secondaryText(), reason, QStringLiteral("lockHint"), parent);
}

}  // namespace velmora::app
