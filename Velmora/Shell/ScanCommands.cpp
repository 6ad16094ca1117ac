/*
 * Builds the Ctrl+R scan action, which forwards each trigger to the model's scanNow and is enabled
 * only while the model's monitoring state reports no scan running.
 */
#include "Velmora/Shell/ScanCommands.hpp"

#include <QAction>

#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {

ScanCommands::ScanCommands(AppModel& appModel, QObject* parent)
    : QObject(parent),
      appModel_(appModel),
      scan_(new QAction(PlainText::buttonText(QStringLiteral("Jetzt scannen")), this)) {
    scan_->setObjectName(QStringLiteral("scanNowCommand"));
    scan_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(scan_, &QAction::triggered, this, [this] { appModel_.scanNow(); });
    connect(&appModel_, &AppModel::monitoringChanged, this, &ScanCommands::refresh);
    // Sets the initial enabled state before any monitoringChanged arrives.
    refresh();
}

void ScanCommands::refresh() {
    scan_->setEnabled(!appModel_.monitoring().isScanning);
}

}  // namespace velmora::app
