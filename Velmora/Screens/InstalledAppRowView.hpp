#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>

#include "Ostrakit/Records/AppIdentity.hpp"
#include "Velmora/Screens/AppsListModel.hpp"

namespace velmora::app {

class AppIconCache;

// One row of the installed-apps list, drawn straight from its model row: the icon at 28 points, the
// name (cut in the middle) with the size beside it, the version, origin and architecture line, and the
// last use (or "Nutzung wird ermittelt …" while loading) followed by the badges. A delegate rather than
// a widget per row, so a list of thousands of applications costs only the rows on screen.
//
// Icons come from the shared cache: a row shows the cache's image as soon as it has one, asks the cache
// to load it the first time the row is drawn in each generation (also while an image is stored: it may
// be of an older revision), and is drawn again when it arrives. The icon is scaled once per image and
// kept beside the row's application.
class InstalledAppRowView : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr int iconSize = 28;

    // Without a cache every row shows the placeholder icon.
    explicit InstalledAppRowView(AppIconCache* icons, QObject* parent = nullptr);

    // "Nutzung wird ermittelt …" while loading, else the row's last-use text.
    static QString usageText(const ostrakit::InstalledAppRow& row, bool isLoading);
    // The identity the row's icon is loaded for: bundle identifier, path, name, signing, present.
    static ostrakit::AppIdentity iconIdentity(const ostrakit::InstalledApp& app);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The two halves of a row, drawn into `rect` (the whole row) on `painter`.
    void paintIcon(QPainter* painter, const QRect& rect, const ostrakit::InstalledApp& app) const;
    void paintTexts(QPainter* painter, const QRect& rect, const QFont& font, const ostrakit::InstalledAppRow& row,
                    const std::vector<ostrakit::RecordBadge>& badges, bool isLoading, bool selected,
                    const QPalette& palette) const;

    // Where the parts of a row lie, for tests: the name as drawn (maybe cut) and the size's rectangle.
    struct Layout {
        QRect icon;
        QRect name;
        QString shownName;
        QRect size;
        QRect subtitle;
        QRect usage;
        QString shownUsage;
        // One rectangle per badge, in order.
        std::vector<QRect> badges;
    };
    Layout layout(const QRect& rect, const QFont& font, const ostrakit::InstalledAppRow& row,
                  const std::vector<ostrakit::RecordBadge>& badges, bool isLoading) const;

  signals:
    // A row's icon became available; its row is to be drawn again.
    void iconArrived(const QString& path);

  private:
    struct Fonts {
        QFont body;
        QFont caption;
        QFont caption2;
        QFont badge;
        QFontMetrics bodyMetrics;
        QFontMetrics captionMetrics;
        QFontMetrics caption2Metrics;
        QFontMetrics badgeMetrics;
    };
    struct IconEntry {
        ostrakit::AppIdentity identity;
        // The cache generation the row last asked for its icon in; -1 before it asked.
        int requestedGeneration = -1;
        // What the last load answered, for an image the cache does not keep.
        std::optional<QImage> loaded;
        qint64 scaledKey = 0;
        QPixmap scaled;
    };

    const Fonts& fonts(const QFont& base) const;
    IconEntry& iconEntry(const ostrakit::InstalledApp& app) const;
    const QPixmap& badgeSymbol(std::string_view symbol, const QColor& color) const;
    int badgeWidth(const ostrakit::RecordBadge& badge, const Fonts& fonts) const;

    QPointer<AppIconCache> iconCache_;
    mutable std::optional<Fonts> fonts_;
    mutable std::unordered_map<std::string, IconEntry> icons_;
    mutable std::map<std::pair<std::string, QRgb>, QPixmap> symbols_;
    mutable QPixmap placeholder_;
};

}  // namespace velmora::app
