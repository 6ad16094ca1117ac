#pragma once

#include <QLocale>
#include <QString>

#include "Support/Calendar.hpp"
#include "Support/Date.hpp"

namespace velmora::app {

// The locale that dates and numbers on screen are written in. The app speaks German: a process started
// without a locale of its own (C or POSIX, as a service or a container often is) writes them the German
// way rather than in the C locale's English beside German words; a real locale is the user's choice and
// is followed.
struct DisplayLocale {
    // The locale POSIX gives this process for its dates: LC_ALL, else LC_TIME, else LANG; empty when
    // none is set.
    static QString processLocaleName();
    // `system` is Qt's locale of the process, `processLocaleName` what the environment names. Qt may
    // report a language (from LANGUAGE) while LC_ALL=C decides the formats, so both are asked.
    static QLocale forSystem(const QLocale& system, const QString& processLocaleName);
    // Makes forSystem() of this process what every QLocale() stands for.
    static void install();

    // "3. Dez. 2026" (de_DE), "Dec 3, 2026" (en_US): the day of `date` in the calendar, in the
    // abbreviated date style of `locale`.
    static QString abbreviatedDate(velmora::support::Date date, const velmora::support::Calendar& calendar,
                                   const QLocale& locale = QLocale());
};

}  // namespace velmora::app
