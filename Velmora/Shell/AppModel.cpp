#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {

AppModel::AppModel(QObject* parent) : QObject(parent) {}

void AppModel::setMonitoring(ostrakit::MonitoringState state) {
    if (!(monitoring_ == state)) {
        monitoring_ = std::move(state);
        emit monitoringChanged();
    }
}

void AppModel::setPresentation(std::shared_ptr<const ostrakit::PresentationSnapshot> presentation) {
    // A snapshot is immutable and a new one is built only for a new input: identity is change enough.
    if (presentation_ != presentation) {
        presentation_ = std::move(presentation);
        emit presentationChanged();
    }
}

void AppModel::setStoreError(std::optional<QString> error) {
    if (storeError_ != error) {
        storeError_ = std::move(error);
        emit storeErrorChanged();
    }
}

void AppModel::scanNow() const {
    if (scanRequest_) {
        scanRequest_();
    }
}

}  // namespace velmora::app
