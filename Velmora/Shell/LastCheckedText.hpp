#pragma once

#include <QLocale>
#include <QString>

#include "Ostrakit/Monitoring/MonitoringState.hpp"
#include "Support/Calendar.hpp"
#include "Support/Date.hpp"

namespace velmora::app {

// The main window's status line: "Scan läuft …" while a scan runs, "Noch kein Scan durchgeführt"
// before the first, else "Zuletzt geprüft: " and the time in the short style, preceded by the
// abbreviated date when the check lies on another day than `now` in the calendar.
QString lastCheckedText(const ostrakit::MonitoringState& state, velmora::support::Date now,
                        const velmora::support::Calendar& calendar, const QLocale& locale = QLocale());

}  // namespace velmora::app
