#pragma once

#include <optional>

#include <QFrame>
#include <QPixmap>
#include <QRect>
#include <QString>

#include "Ostrakit/Presentation/ActionOutcomePresentation.hpp"

class QLabel;
class QSpacerItem;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velmora::app {

// The outcome of an action on a tinted, rounded banner: the tone's symbol, the outcome text and its
// detail lines (each "• entry", at most two lines, cut in the middle), the System Settings button when
// the outcome has a link, and a close button. Texts are plain and can be selected and copied. Each new
// outcome is announced to assistive technologies by its text; showing the same outcome again is not.
class ActionResultBanner : public QFrame {
    Q_OBJECT
  public:
    explicit ActionResultBanner(QWidget* parent = nullptr);

    // Announces the text unless the banner shows this outcome already.
    void setResult(const ostrakit::ActionOutcomePresentation& result);
    // Shows nothing; the next outcome is announced whatever it is.
    void clear();
    const std::optional<ostrakit::ActionOutcomePresentation>& result() const { return result_; }

    QLabel* textLabel() const { return text_; }
    QPushButton* settingsButton() const { return settings_; }
    QToolButton* closeButton() const { return close_; }
    // The shown detail labels, in order.
    QList<QWidget*> detailLabels() const;

    static QString detailLine(const std::string& entry);
    // Where the tone's symbol is drawn.
    QRect symbolArea() const;

  signals:
    void dismissRequested();
    void openSettingsRequested(const QString& url);
    void announced(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<ostrakit::ActionOutcomePresentation> result_;
    QSpacerItem* symbolSlot_;
    QPixmap symbol_;
    QLabel* text_;
    QVBoxLayout* details_;
    QPushButton* settings_;
    QToolButton* close_;
};

}  // namespace velmora::app
