#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QPointer>
#include <QWidget>

#include "Ostrakit/Actions/ActionConfirmation.hpp"
#include "Velmora/Components/ActionConfirmationSheet.hpp"

namespace velmora::app {

// How a screen confirms an action on an item: request() stores the item as pending and opens the
// confirmation sheet over the host window; closing the sheet in any way clears the pending item, and
// only the confirm button then hands the item to `perform`. The sheet keeps the item it was opened
// for: a request while it is open changes the pending item but neither the sheet's texts nor what
// `perform` receives.
template <class Item>
class ConfirmedAction {
  public:
    using Confirmation = std::function<ostrakit::ActionConfirmation(const Item&)>;
    using Perform = std::function<void(const Item&)>;

    ConfirmedAction(QWidget* host, Confirmation confirmation, Perform perform)
        : host_(host), confirmation_(std::move(confirmation)), perform_(std::move(perform)) {}
    ~ConfirmedAction() { delete sheet_.data(); }
    ConfirmedAction(const ConfirmedAction&) = delete;
    ConfirmedAction& operator=(const ConfirmedAction&) = delete;

    void request(Item item) {
        pending_ = std::move(item);
        if (sheet_) {
            return;
        }
        auto* sheet = new ActionConfirmationSheet(confirmation_(*pending_), host_);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet_ = sheet;
        // A closed sheet is deleted later; the next request opens a new one at once.
        QObject::connect(sheet, &QDialog::finished, sheet, [this] {
            pending_.reset();
            sheet_ = nullptr;
        });
        QObject::connect(sheet, &ActionConfirmationSheet::confirmed, sheet,
                         [this, retained = *pending_] { perform_(retained); });
        sheet->open();
    }

    const std::optional<Item>& pending() const { return pending_; }
    // The open sheet; null while none is open.
    ActionConfirmationSheet* sheet() const { return sheet_.data(); }

  private:
    QWidget* host_;
    Confirmation confirmation_;
    Perform perform_;
    std::optional<Item> pending_;
    QPointer<ActionConfirmationSheet> sheet_;
};

}  // namespace velmora::app
