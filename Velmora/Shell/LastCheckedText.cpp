/*
 * Builds the status line from the monitoring state. While a scan runs, or before any check exists,
 * it returns a fixed sentence. Otherwise it converts the check's time into the calendar's time
 * zone, formats it, and puts a date in front when the check lies on another day.
 */
#include "Velmora/Shell/LastCheckedText.hpp"

#include <QDateTime>
#include <QTimeZone>

#include "Velmora/Components/DisplayLocale.hpp"

namespace velmora::app {

QString lastCheckedText(const ostrakit::MonitoringState& state, velmora::support::Date now,
                        const velmora::support::Calendar& calendar, const QLocale& locale) {
    if (state.isScanning) {
        return QStringLiteral("Scan läuft …");
    }
    if (!state.lastCheckedAt) {
        return QStringLiteral("Noch kein Scan durchgeführt");
    }
    const auto checked = *state.lastCheckedAt;
    // The calendar's zone ID becomes a QTimeZone. An ID Qt does not know gives an invalid zone,
    // and the system zone is used instead.
    const QTimeZone zone(QByteArray::fromStdString(calendar.timeZoneID()));
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(checked.unixTime() * 1000.0),
                                       zone.isValid() ? zone : QTimeZone::systemTimeZone());
    QString text = locale.toString(local.time(), QLocale::ShortFormat);
    // Any non-zero day difference, past or future, adds the date prefix.
    if (calendar.daysBetweenStartsOfDays(checked, now) != 0) {
        text = DisplayLocale::abbreviatedDate(checked, calendar, locale) + QStringLiteral(", ") + text;
    }
    return QStringLiteral("Zuletzt geprüft: ") + text;
}

}  // namespace velmora::app
