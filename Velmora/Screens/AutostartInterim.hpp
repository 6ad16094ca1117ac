/*
 * Declares the small widgets the autostart screens build on: text capsules, rows of status and
 * badge capsules, an eliding label, a confirmation dialog with its button row, and a result banner
 * wrapped around a content widget. ConfirmedAction links a host widget to one confirmation sheet
 * at a time. request stores the item and opens the sheet, and the sheet's confirmed signal calls
 * the perform callback with the item the sheet was opened for. ActionResultContainer holds an
 * ActionRunner and an ActionContext next to its content and its banner.
 */
#pragma once

// Stand-ins for shared components that are being finished elsewhere; each has the interface of the
// component it stands for, so switching over is a matter of dropping the namespace.

#include <functional>
#include <optional>
#include <vector>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "Ostrakit/Actions/ActionConfirmation.hpp"
#include "Ostrakit/Actions/ActionRunner.hpp"
#include "Ostrakit/Presentation/AutostartStatus.hpp"
#include "Ostrakit/Presentation/RecordBadges.hpp"

namespace velmora::app::interim {

class BadgeCapsule : public QLabel {
    Q_OBJECT
  public:
    BadgeCapsule(const QString& title, const QColor& color, QWidget* parent = nullptr);
    QString title() const { return text(); }
};

class AutostartStatusRow : public QWidget {
    Q_OBJECT
  public:
    explicit AutostartStatusRow(const std::vector<ostrakit::AutostartStatus>& statuses = {},
                                QWidget* parent = nullptr);
    const std::vector<ostrakit::AutostartStatus>& statuses() const { return statuses_; }
    QList<BadgeCapsule*> capsules() const;

  private:
    std::vector<ostrakit::AutostartStatus> statuses_;
};

class RecordBadgesRow : public QWidget {
    Q_OBJECT
  public:
    explicit RecordBadgesRow(const std::vector<ostrakit::RecordBadge>& badges = {}, QWidget* parent = nullptr);
    const std::vector<ostrakit::RecordBadge>& badges() const { return badges_; }

  private:
    std::vector<ostrakit::RecordBadge> badges_;
};

class ElidingLabel : public QLabel {
    Q_OBJECT
  public:
    // fullText() returns full_, the text exactly as passed in, whatever the label shows at its
    // current width.
    ElidingLabel(const QString& text, int maximumLines, Qt::TextElideMode mode, QWidget* parent = nullptr);
    QString fullText() const { return full_; }
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void relayout();
    QString full_;
    int maximumLines_;
    Qt::TextElideMode mode_;
};

class ConfirmationButtonRow : public QWidget {
    Q_OBJECT
  public:
    // The constructor creates no buttons, so cancel_ and confirm_ stay null until whoever builds
    // the row assigns them.
    ConfirmationButtonRow(QWidget* parent) : QWidget(parent) {}
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

class ActionConfirmationSheet : public QDialog {
    Q_OBJECT
  public:
    explicit ActionConfirmationSheet(const ostrakit::ActionConfirmation& confirmation, QWidget* parent = nullptr);
    const ostrakit::ActionConfirmation& confirmation() const { return confirmation_; }
    ConfirmationButtonRow* buttonRow() const { return buttons_; }

  signals:
    void confirmed();

  private:
    ostrakit::ActionConfirmation confirmation_;
    ConfirmationButtonRow* buttons_;
};

template <class Item>
class ConfirmedAction {
  public:
    using Confirmation = std::function<ostrakit::ActionConfirmation(const Item&)>;
    using Perform = std::function<void(const Item&)>;

    ConfirmedAction(QWidget* host, Confirmation confirmation, Perform perform)
        : host_(host), confirmation_(std::move(confirmation)), perform_(std::move(perform)) {}
    // The sheet is deleted through the QPointer. A sheet that was already closed has deleted
    // itself (WA_DeleteOnClose), the pointer reads null, and deleting null does nothing.
    ~ConfirmedAction() { delete sheet_.data(); }
    ConfirmedAction(const ConfirmedAction&) = delete;
    ConfirmedAction& operator=(const ConfirmedAction&) = delete;

    // While a sheet is open, a second request only replaces pending_. The open sheet keeps its
    // confirmation and its captured item. For example, request(a) then request(b): pending()
    // reports b, but confirming performs a.
    void request(Item item) {
        pending_ = std::move(item);
        if (sheet_) {
            return;
        }
        auto* sheet = new ActionConfirmationSheet(confirmation_(*pending_), host_);
        // Closing deletes the sheet and nulls sheet_, so the next request builds a fresh sheet
        // from confirmation_.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet_ = sheet;
        // finished fires on accept and on reject, so pending_ is cleared either way. The sheet is
        // the context object, so both connections end with it.
        QObject::connect(sheet, &QDialog::finished, sheet, [this] { pending_.reset(); });
        QObject::connect(sheet, &ActionConfirmationSheet::confirmed, sheet,
                         [this, retained = *pending_] { perform_(retained); });
        // open() shows the dialog window-modal and returns at once; the outcome arrives only
        // through the signals connected above.
        sheet->open();
    }
    const std::optional<Item>& pending() const { return pending_; }
    ActionConfirmationSheet* sheet() const { return sheet_.data(); }

  private:
    QWidget* host_;
    Confirmation confirmation_;
    Perform perform_;
    std::optional<Item> pending_;
    // A QPointer, so a sheet deleted on close reads as null, which request checks before opening
    // another.
    QPointer<ActionConfirmationSheet> sheet_;
};

class ActionResultBanner : public QWidget {
    Q_OBJECT
  public:
    explicit ActionResultBanner(QWidget* parent = nullptr);
    QLabel* textLabel() const { return text_; }
    QToolButton* closeButton() const { return close_; }
    QLabel* text_;
    QToolButton* close_;
};

class ActionResultContainer : public QWidget {
    Q_OBJECT
  public:
    ActionResultContainer(ostrakit::ActionRunner* actions, ostrakit::ActionContext context, QWidget* content,
                          QWidget* parent = nullptr);
    QWidget* content() const { return content_; }
    ActionResultBanner* banner() const { return banner_; }
    bool isShowingResult() const;
    void refresh();

  signals:
    void openSettingsRequested(const QString& url);

  private:
    ostrakit::ActionRunner* actions_;
    ostrakit::ActionContext context_;
    QWidget* content_;
    ActionResultBanner* banner_;
};

}  // namespace velmora::app::interim
