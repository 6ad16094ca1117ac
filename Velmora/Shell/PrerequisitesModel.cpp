#include "Velmora/Shell/PrerequisitesModel.hpp"

namespace velmora::app {

PrerequisitesModel::PrerequisitesModel(QObject* parent) : QObject(parent) {}

void PrerequisitesModel::setBannerText(std::optional<QString> text) {
    if (bannerText_ != text) {
        bannerText_ = std::move(text);
        emit changed();
    }
}

void PrerequisitesModel::setFullDiskAccess(std::optional<bool> granted) {
    if (fullDiskAccess_ != granted) {
        fullDiskAccess_ = granted;
        emit changed();
    }
}

}  // namespace velmora::app
