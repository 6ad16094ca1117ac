#include "Velmora/Components/DisplayLocale.hpp"

#include <QByteArray>

#include "Support/DateText.hpp"

namespace velmora::app {

namespace {

bool namesNoLocale(const QString& name) {
    return name.isEmpty() || name == QStringLiteral("C") || name == QStringLiteral("POSIX") ||
           name.startsWith(QStringLiteral("C.")) || name.startsWith(QStringLiteral("POSIX."));
}

}  // namespace

QString DisplayLocale::processLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty()) {
            return QString::fromLocal8Bit(value);
        }
    }
    return {};
}

QLocale DisplayLocale::forSystem(const QLocale& system, const QString& processLocaleName) {
    if (system.language() == QLocale::C || namesNoLocale(processLocaleName)) {
        return QLocale(QLocale::German, QLocale::Germany);
    }
    return system;
}

void DisplayLocale::install() {
    QLocale::setDefault(forSystem(QLocale::system(), processLocaleName()));
}

QString DisplayLocale::abbreviatedDate(velmora::support::Date date,
                                       const velmora::support::Calendar& calendar, const QLocale& locale) {
    // QLocale has no abbreviated date style of its own (short is all digits, long spells out the
    // weekday); ICU's has, and ICU takes Qt's "de_DE" as it is. The C locale, handed in as it is,
    // writes German as the app does.
    const QLocale shown =
        locale.language() == QLocale::C ? QLocale(QLocale::German, QLocale::Germany) : locale;
    return QString::fromStdString(
        velmora::support::abbreviatedDateText(date, calendar, shown.name().toStdString()));
}

}  // namespace velmora::app
