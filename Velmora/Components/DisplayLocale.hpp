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
    static QLocale forSystem(const QLocale& system);
    // Makes forSystem(system) what every QLocale() of this process stands for.
    static void install(const QLocale& system = QLocale::system());

    // "3. Dez. 2026" (de_DE), "Dec 3, 2026" (en_US): the day of `date` in the calendar, in the
    // abbreviated date style of `locale`.
    static QString abbreviatedDate(velmora::support::Date date, const velmora::support::Calendar& calendar,
                                   const QLocale& locale = QLocale());
};

}  // namespace velmora::app
