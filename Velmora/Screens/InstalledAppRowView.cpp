/*
 * Draws each row of the installed-apps list straight from its model row with a painter, with no
 * widget per row. paint takes the row from AppsListModel, draws the style's item panel, then
 * paintIcon and paintTexts. Both paintTexts and sizeHint work from the same line heights, which
 * come from font metrics cached in fonts_ and rebuilt only when the base font changes. Icon state
 * is kept per application path in icons_. An icon answer that arrives later is stored there and
 * announced through iconArrived, and a cache generation change resets every entry's request
 * marker. Badge symbol pixmaps are cached by symbol name and colour.
 */
#include "Velmora/Screens/InstalledAppRowView.hpp"

#include <algorithm>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include "Velmora/Components/AppIconCache.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/RecordBadgesRow.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Components/TextStyle.hpp"

namespace velmora::app {

namespace {

using ostrakit::RecordBadge;

// horizontalInset and verticalPadding are used by both layout and paintIcon, so the icon that is
// drawn and Layout::icon coincide only while both keep computing the icon rectangle from these two
// values.
constexpr int horizontalInset = 6;
constexpr int verticalPadding = 2;
constexpr int iconTextSpacing = 10;
constexpr int lineSpacing = 2;
constexpr int itemSpacing = 6;
constexpr int minimumSpacer = 4;
constexpr int badgeSpacing = 4;
constexpr int badgeSymbolSpacing = 2;
constexpr int badgeHorizontalPadding = 6;
constexpr int badgeVerticalPadding = 1;

// On the selection the dimmed texts must still be read: the selection's text colour at their opacity
// would fade into it.
QColor onSelection(const QColor& color, const QPalette& palette, bool selected) {
    return selected ? Palette::onSelection(color, palette) : color;
}

}  // namespace

InstalledAppRowView::InstalledAppRowView(AppIconCache* icons, QObject* parent)
    : QStyledItemDelegate(parent), iconCache_(icons) {
    if (icons != nullptr) {
        // A new generation makes every row ask again; the rows on screen are drawn again by their view.
        connect(icons, &AppIconCache::generationChanged, this, [this] {
            // Only the request marker is cleared: the scaled pixmap and the loaded image stay, so
            // a row keeps showing its old icon until the new load answers.
            for (auto& [path, entry] : icons_) {
                entry.requestedGeneration = -1;
            }
        });
    }
}

QString InstalledAppRowView::usageText(const ostrakit::InstalledAppRow& row, bool isLoading) {
    return isLoading ? QStringLiteral("Nutzung wird ermittelt …") : PlainText::from(row.lastUsedText);
}

ostrakit::AppIdentity InstalledAppRowView::iconIdentity(const ostrakit::InstalledApp& app) {
    // Presence is always set to present, whatever the app's own state; the same identity is the
    // key for both cachedIcon and icon.
    return {app.bundleID, app.path, app.name, app.signing, ostrakit::Presence::present};
}

const InstalledAppRowView::Fonts& InstalledAppRowView::fonts(const QFont& base) const {
    // Only one font set is cached, compared by the body font, so painting with alternating base
    // fonts rebuilds all four metrics on each switch.
    if (!fonts_ || fonts_->body != base) {
        const QFont caption = TextStyle::font(TextStyle::Kind::caption, base);
        const QFont caption2 = TextStyle::font(TextStyle::Kind::caption2, base);
        QFont badge = caption;
        badge.setWeight(QFont::DemiBold);
        fonts_.emplace(Fonts{base, caption, caption2, badge, QFontMetrics(base), QFontMetrics(caption),
                             QFontMetrics(caption2), QFontMetrics(badge)});
    }
    return *fonts_;
}

QSize InstalledAppRowView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const Fonts& f = fonts(option.font);
    // Must match the block computed in layout. For example, with body 16, caption 13, caption2 12
    // and badge 13: badgeHeight is 15, the third line is max(12, 15) = 15, texts is 16+13+15+4 =
    // 48, and the height is max(48, 28) + 4 = 52. The width is a fixed 200.
    const int badgeHeight = f.badgeMetrics.height() + 2 * badgeVerticalPadding;
    const int texts = f.bodyMetrics.height() + f.captionMetrics.height() +
                      std::max(f.caption2Metrics.height(), badgeHeight) + 2 * lineSpacing;
    return {200, std::max(texts, iconSize) + 2 * verticalPadding};
}

int InstalledAppRowView::badgeWidth(const RecordBadge& badge, const Fonts& f) const {
    // Text plus 6 on each side; a symbol adds its side (metrics height − 2, the same side
    // badgeSymbol uses) and 2 of spacing. For example, text 40 at height 13 gives 52, or 65 with a
    // symbol.
    int width = f.badgeMetrics.horizontalAdvance(PlainText::from(badge.title())) + 2 * badgeHorizontalPadding;
    if (RecordBadgeView::symbol(badge)) {
        width += f.badgeMetrics.height() - 2 + badgeSymbolSpacing;
    }
    return width;
}

InstalledAppRowView::Layout InstalledAppRowView::layout(const QRect& rect, const QFont& font,
                                                        const ostrakit::InstalledAppRow& row,
                                                        const std::vector<RecordBadge>& badges,
                                                        bool isLoading) const {
    const Fonts& f = fonts(font);
    Layout shown;
    const QRect content = rect.adjusted(horizontalInset, verticalPadding, -horizontalInset, -verticalPadding);
    shown.icon = QRect(content.left(), content.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    // QRect::right() is left + width − 1, hence the +1. With content.left 6, the icon spans 6..33
    // and the texts start at 34 + 10 = 44.
    const int left = shown.icon.right() + 1 + iconTextSpacing;
    const int width = std::max(0, content.right() + 1 - left);

    const int badgeHeight = f.badgeMetrics.height() + 2 * badgeVerticalPadding;
    const int thirdLine = std::max(f.caption2Metrics.height(), badgeHeight);
    const int block = f.bodyMetrics.height() + f.captionMetrics.height() + thirdLine + 2 * lineSpacing;
    // The block is centred in the content; when the row is shorter than the block, the negative
    // half moves top above content.top().
    int top = content.top() + (content.height() - block) / 2;

    // The size keeps its room; the name gives way, cut in the middle.
    const QString size = PlainText::from(row.sizeText);
    const int sizeWidth = f.captionMetrics.horizontalAdvance(size);
    // For example, width 300 and size text 50 leave 300 − 50 − 12 − 4 = 234 for the name.
    const int nameRoom = std::max(0, width - sizeWidth - 2 * itemSpacing - minimumSpacer);
    shown.shownName = f.bodyMetrics.elidedText(PlainText::isolated(row.app.name), Qt::ElideMiddle, nameRoom);
    shown.name = QRect(left, top, std::min(nameRoom, f.bodyMetrics.horizontalAdvance(shown.shownName)),
                       f.bodyMetrics.height());
    // Both texts of the first line stand on the name's baseline.
    const int baseline = top + f.bodyMetrics.ascent();
    // The size is right-aligned to the content's right edge and placed from the name's baseline,
    // not from the line's top.
    shown.size = QRect(left + width - sizeWidth, baseline - f.captionMetrics.ascent(), sizeWidth,
                       f.captionMetrics.height());
    top += f.bodyMetrics.height() + lineSpacing;
    shown.subtitle = QRect(left, top, width, f.captionMetrics.height());
    top += f.captionMetrics.height() + lineSpacing;

    // The badges keep their room; the usage text gives way.
    int badgesWidth = 0;
    for (const auto& badge : badges) {
        badgesWidth += badgeWidth(badge, f) + badgeSpacing;
    }
    // badgesWidth carries one trailing badgeSpacing, which is taken off once here. Two badges of
    // 52 and 65 give 52+4+65+4 = 125, so the usage text loses 6 + 125 − 4 = 127. When the badges
    // need more than the width, usageRoom is 0 and the badges run past the right edge.
    const int usageRoom = std::max(0, width - (badges.empty() ? 0 : itemSpacing + badgesWidth - badgeSpacing));
    shown.shownUsage = f.caption2Metrics.elidedText(usageText(row, isLoading), Qt::ElideRight, usageRoom);
    const int usageWidth = std::min(usageRoom, f.caption2Metrics.horizontalAdvance(shown.shownUsage));
    shown.usage = QRect(left, top + (thirdLine - f.caption2Metrics.height()) / 2, usageWidth,
                        f.caption2Metrics.height());
    // The badges follow the usage text's actual width rather than a fixed column; with an empty
    // usage text they start at left + 6.
    int x = left + usageWidth + itemSpacing;
    for (const auto& badge : badges) {
        const int badgeW = badgeWidth(badge, f);
        shown.badges.emplace_back(x, top + (thirdLine - badgeHeight) / 2, badgeW, badgeHeight);
        x += badgeW + badgeSpacing;
    }
    return shown;
}

void InstalledAppRowView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const auto* model = qobject_cast<const AppsListModel*>(index.model());
    // Rows from any other model get the default delegate painting.
    if (model == nullptr) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const AppsListModel::Row& row = model->row(index.row());
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // The selection and hover panel goes down first, so the icon and texts are painted over it.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    paintIcon(painter, option.rect, *row.app);
    paintTexts(painter, option.rect, option.font, model->texts(index.row()), row.badges, row.isLoading, selected,
               option.palette);
}

InstalledAppRowView::IconEntry& InstalledAppRowView::iconEntry(const ostrakit::InstalledApp& app) const {
    // The identity is captured when a path's entry is first made; later rows at the same path
    // reuse it unchanged.
    auto found = icons_.find(app.path);
    if (found == icons_.end()) {
        IconEntry entry;
        entry.identity = iconIdentity(app);
        found = icons_.emplace(app.path, std::move(entry)).first;
    }
    return found->second;
}

void InstalledAppRowView::paintIcon(QPainter* painter, const QRect& rect, const ostrakit::InstalledApp& app) const {
    const QRect content = rect.adjusted(horizontalInset, verticalPadding, -horizontalInset, -verticalPadding);
    const QRect target(content.left(), content.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    IconEntry& entry = iconEntry(app);
    std::optional<QImage> image;
    // iconCache_ is a guarded pointer, so once the cache is destroyed every row falls through to
    // the placeholder.
    if (iconCache_) {
        image = iconCache_->cachedIcon(entry.identity);
        // Asked once per generation even with an image at hand: the stored image may be of an older
        // revision, and only a load tells; an unchanged file costs the loader a fingerprint check.
        if (entry.requestedGeneration != iconCache_->generation()) {
            entry.requestedGeneration = iconCache_->generation();
            // The callback keeps a guarded delegate pointer and the path rather than the entry, so
            // an answer that arrives after the delegate is gone is dropped.
            iconCache_->icon(entry.identity, [self = QPointer<const InstalledAppRowView>(this),
                                              path = app.path](std::optional<QImage> result) {
                if (!self) {
                    return;
                }
                const auto found = self->icons_.find(path);
                // An empty answer leaves any earlier loaded image in place.
                if (found == self->icons_.end() || !result) {
                    return;
                }
                found->second.loaded = std::move(result);
                // paint and its helpers are const, and emitting needs a non-const object.
                emit const_cast<InstalledAppRowView*>(self.data())->iconArrived(QString::fromStdString(path));
            });
        }
        if (!image) {
            // The cache's image is preferred; the row's own last answer is used only when the
            // cache holds none.
            image = entry.loaded;
        }
    }
    if (image && !image->isNull()) {
        const qreal ratio = painter->device()->devicePixelRatioF();
        // The icon is rescaled only when the image or the device pixel ratio changes. At ratio 2
        // it becomes a 56-pixel square shown as 28 points.
        if (entry.scaledKey != image->cacheKey() || entry.scaled.devicePixelRatioF() != ratio) {
            const int pixels = static_cast<int>(iconSize * ratio);
            entry.scaled = QPixmap::fromImage(
                image->scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            entry.scaled.setDevicePixelRatio(ratio);
            entry.scaledKey = image->cacheKey();
        }
        const QSizeF shown = entry.scaled.deviceIndependentSize();
        // KeepAspectRatio can leave one side short. A 2:1 image at ratio 2 scales to 56×28 pixels,
        // shown as 28×14, so it is offset 7 points down.
        painter->drawPixmap(QPointF(target.left() + (iconSize - shown.width()) / 2,
                                    target.top() + (iconSize - shown.height()) / 2),
                            entry.scaled);
        return;
    }
    // The inset is int(2.8) = 2, so the placeholder is 24 points. It is made once, in one colour,
    // and reused for every row.
    const int inset = static_cast<int>(iconSize * 0.1);
    const int side = iconSize - 2 * inset;
    if (placeholder_.isNull()) {
        placeholder_ = SymbolIcons::pixmap("app.dashed", Palette::secondaryText(), side);
    }
    painter->drawPixmap(target.left() + inset, target.top() + inset, placeholder_);
}

const QPixmap& InstalledAppRowView::badgeSymbol(std::string_view symbol, const QColor& color) const {
    const auto key = std::pair{std::string(symbol), color.rgba()};
    auto found = symbols_.find(key);
    if (found == symbols_.end()) {
        // Matches the side badgeWidth reserves once fonts exist; 10 is used before any font was
        // computed. The key holds only name and colour, so a symbol made before a font change
        // keeps its earlier side.
        const int side = fonts_ ? fonts_->badgeMetrics.height() - 2 : 10;
        found = symbols_.emplace(key, SymbolIcons::pixmap(symbol, color, side)).first;
    }
    return found->second;
}

void InstalledAppRowView::paintTexts(QPainter* painter, const QRect& rect, const QFont& font,
                                     const ostrakit::InstalledAppRow& row, const std::vector<RecordBadge>& badges,
                                     bool isLoading, bool selected, const QPalette& palette) const {
    const Fonts& f = fonts(font);
    const Layout shown = layout(rect, font, row, badges, isLoading);
    // Font, pen, brush and antialiasing changes are undone at the end, so the next item painted on
    // the same painter starts clean.
    painter->save();
    painter->setFont(f.body);
    painter->setPen(onSelection(Palette::primaryText(), palette, selected));
    // Drawn at the baseline point; the name was already cut by layout, so nothing is clipped here.
    painter->drawText(shown.name.left(), shown.name.top() + f.bodyMetrics.ascent(), shown.shownName);

    painter->setFont(f.caption);
    painter->setPen(onSelection(Palette::secondaryText(), palette, selected));
    painter->drawText(shown.size.left(), shown.size.top() + f.captionMetrics.ascent(),
                      PlainText::from(row.sizeText));
    // The subtitle is cut here at paint time to its rectangle's width; layout only reserves the
    // rectangle.
    painter->drawText(shown.subtitle.left(), shown.subtitle.top() + f.captionMetrics.ascent(),
                      f.captionMetrics.elidedText(PlainText::from(row.subtitle), Qt::ElideRight,
                                                  shown.subtitle.width()));

    painter->setFont(f.caption2);
    painter->setPen(onSelection(Palette::tertiaryText(), palette, selected));
    painter->drawText(shown.usage.left(), shown.usage.top() + f.caption2Metrics.ascent(),
                      shown.shownUsage);

    if (!badges.empty()) {
        painter->setFont(f.badge);
        painter->setRenderHint(QPainter::Antialiasing);
        for (std::size_t i = 0; i < badges.size(); ++i) {
            const RecordBadge& badge = badges[i];
            const QRect& capsule = shown.badges[i];
            QColor color = RecordBadgeView::color(badge);
            QColor fill = color;
            // The fill is the badge's own colour at 15 % opacity; the title uses the full colour.
            fill.setAlphaF(0.15f);
            const qreal radius = capsule.height() / 2.0;
            painter->setPen(Qt::NoPen);
            // As a capsule widget does (`BadgeCapsule`): on the selection's colour the faint tint would
            // leave the title unreadable, so the capsule stands on the list's own background there.
            if (selected) {
                painter->setBrush(palette.color(QPalette::Base));
                painter->drawRoundedRect(QRectF(capsule), radius, radius);
            }
            // When selected, the tint is laid over the base-coloured capsule just drawn.
            painter->setBrush(fill);
            painter->drawRoundedRect(QRectF(capsule), radius, radius);
            int x = capsule.left() + badgeHorizontalPadding;
            if (const auto symbol = RecordBadgeView::symbol(badge)) {
                const QPixmap& pixmap = badgeSymbol(*symbol, color);
                // The symbol is centred vertically in the capsule and the title starts after it.
                painter->drawPixmap(x, capsule.top() + (capsule.height() - pixmap.height()) / 2, pixmap);
                x += pixmap.width() + badgeSymbolSpacing;
            }
            painter->setPen(color);
            painter->drawText(x, capsule.top() + badgeVerticalPadding + f.badgeMetrics.ascent(),
                              PlainText::from(badge.title()));
        }
    }
    painter->restore();
}

}  // namespace velmora::app
