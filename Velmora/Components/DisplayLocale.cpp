#include "Velmora/Components/DisplayLocale.hpp"

#include "Support/DateText.hpp"

namespace velmora::app {

QLocale DisplayLocale::forSystem(const QLocale& system) {
    if (system.language() == QLocale::C) {
        return QLocale(QLocale::German, QLocale::Germany);
    }
    return system;
}

void DisplayLocale::install(const QLocale& system) {
    QLocale::setDefault(forSystem(system));
}

QString DisplayLocale::abbreviatedDate(velmora::support::Date date, const velmora::support::Calendar& calendar,
                                       const QLocale& locale) {
    // QLocale has no abbreviated date style of its own (short is all digits, long spells out the
    // weekday); ICU's has, and ICU takes Qt's "de_DE" as it is.
    return QString::fromStdString(
        velmora::support::abbreviatedDateText(date, calendar, forSystem(locale).name().toStdString()));
}

}  // namespace velmora::app
