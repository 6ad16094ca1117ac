#pragma once

#include <optional>

#include <QObject>
#include <QString>

namespace velmora::app {

// What the overview shows of the system's prerequisites: the banner's text when something is missing,
// and whether full disk access was granted when last determined. The probing behind it is wired in with
// the application's object graph; the screens only read these two values.
class PrerequisitesModel : public QObject {
    Q_OBJECT
  public:
    explicit PrerequisitesModel(QObject* parent = nullptr);

    const std::optional<QString>& bannerText() const { return bannerText_; }
    void setBannerText(std::optional<QString> text);

    // Absent while not yet determined.
    std::optional<bool> fullDiskAccess() const { return fullDiskAccess_; }
    void setFullDiskAccess(std::optional<bool> granted);

  signals:
    void changed();

  private:
    std::optional<QString> bannerText_;
    std::optional<bool> fullDiskAccess_;
};

}  // namespace velmora::app
