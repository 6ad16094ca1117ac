#include "Velmora/Shell/LegacyAppAlert.hpp"

#include <QLabel>
#include <QMessageBox>

#include "Velmora/Shell/TerminationSignal.hpp"

namespace velmora::app {

std::unique_ptr<QMessageBox> LegacyAppAlert::make(QWidget* parent) {
    auto alert = std::make_unique<QMessageBox>(parent);
    alert->setIcon(QMessageBox::Warning);
    // Qt draws the icon as an image without a name, which a screen reader would meet on its own.
    for (QLabel* label : alert->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) {
            label->setAccessibleName(QStringLiteral("Warnung"));
        }
    }
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QString::fromUtf8(messageText));
    alert->setInformativeText(QString::fromUtf8(informativeText));
    alert->setStandardButtons(QMessageBox::Ok);
    alert->setDefaultButton(QMessageBox::Ok);
    return alert;
}

void LegacyAppAlert::show(TerminationSignal& quitRequests) {
    auto alert = make();
    // The alert's loop runs before the application's own, where a quit would be dropped; a logout or a
    // kill would then wait on it until someone pressed the button.
    QObject::connect(&quitRequests, &TerminationSignal::received, alert.get(), &QMessageBox::reject);
    alert->exec();
}

}  // namespace velmora::app
