/*
 * Installs Qt's German catalogue on the running application, at most once.
 */
#include "Velmora/Desktop/QtTranslations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace velmora::app {

bool QtTranslations::install() {
    static constexpr const char* installedName = "velmoraQtTranslations";
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return false;
    }
    // A translator already carrying this object name means an earlier call installed it, so
    // nothing more is added.
    if (application->findChild<QTranslator*>(QString::fromLatin1(installedName),
                                             Qt::FindDirectChildrenOnly)) {
        return true;
    }
    auto* translator = new QTranslator(application);
    translator->setObjectName(QString::fromLatin1(installedName));
    // The locale is fixed to German, not the process locale; if loading or installing fails, the
    // translator is deleted and Qt keeps English.
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace velmora::app
