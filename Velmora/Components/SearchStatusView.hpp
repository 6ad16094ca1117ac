#pragma once

#include <functional>

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace velmora::app {

class BusyIndicator;
class CancellableSearch;

// The status line of a slow search: while it runs, a spinner, what is searched and "Suche abbrechen";
// once cancelled, "Suche abgebrochen – es wird nichts angeboten." and "Erneut suchen", which calls the
// owner's retry. Nothing while the search is idle or has finished.
class SearchStatusView : public QWidget {
    Q_OBJECT
  public:
    SearchStatusView(CancellableSearch& search, const QString& searchingTitle, std::function<void()> retry,
                     QWidget* parent = nullptr);

    QWidget* searchingRow() const { return searching_; }
    QWidget* cancelledRow() const { return cancelled_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* retryButton() const { return retry_; }

  private:
    void follow();

    CancellableSearch& search_;
    QWidget* searching_;
    QWidget* cancelled_;
    QPushButton* cancel_;
    QPushButton* retry_;
};

}  // namespace velmora::app
