#include "Velmora/Shell/LegacyAppAlert.hpp"

#include <QMessageBox>

namespace velmora::app {

std::unique_ptr<QMessageBox> LegacyAppAlert::make(QWidget* parent) {
    auto alert = std::make_unique<QMessageBox>(parent);
    alert->setIcon(QMessageBox::Warning);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QString::fromUtf8(messageText));
    alert->setInformativeText(QString::fromUtf8(informativeText));
    alert->setStandardButtons(QMessageBox::Ok);
    alert->setDefaultButton(QMessageBox::Ok);
    return alert;
}

void LegacyAppAlert::show() {
    make()->exec();
}

}  // namespace velmora::app
