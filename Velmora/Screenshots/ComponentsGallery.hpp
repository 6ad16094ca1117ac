#pragma once

#include <memory>

#include <QWidget>

namespace velmora::app {

class CancellableSearch;

// One page with every shared view component in its states (tones, long texts, empty, disabled), for
// the screenshots: people see at a glance whether the pieces still look alike.
class ComponentsGallery : public QWidget {
    Q_OBJECT
  public:
    explicit ComponentsGallery(QWidget* parent = nullptr);
    ~ComponentsGallery() override;

  private:
    std::unique_ptr<CancellableSearch> running_;
    std::unique_ptr<CancellableSearch> cancelled_;
};

}  // namespace velmora::app
