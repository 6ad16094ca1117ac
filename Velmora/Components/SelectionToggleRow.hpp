#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QMetaObject>
#include <QString>
#include <QWidget>

#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Presentation/LeftoverSection.hpp"
#include "Ostrakit/Records/ActionAvailability.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"

class QCheckBox;
class QLabel;

namespace velmora::app {

class ElidingLabel;
class HintLabel;

// Where a row reads and writes the screen's selection: the model that owns it, seen through its
// selection(), setSelection() and selectionChanged().
struct SelectionBinding {
    std::function<ostrakit::RemovalSelection()> get;
    std::function<void(ostrakit::RemovalSelection)> set;
    // Calls `changed` in the receiver's context after every change of the selection.
    std::function<QMetaObject::Connection(QObject* receiver, std::function<void()> changed)> observe;

    template <class Model>
    static SelectionBinding of(Model* model) {
        return {[model] { return model->selection(); },
                [model](ostrakit::RemovalSelection selection) { model->setSelection(std::move(selection)); },
                [model](QObject* receiver, std::function<void()> changed) {
                    return QObject::connect(model, &Model::selectionChanged, receiver, std::move(changed));
                }};
    }
};

// One line the user ticks for removal: a checkbox before the title (one line, cut in the middle, whole
// in the tooltip) with an optional orange badge, an optional dimmed detail, an optional warning note
// and, when the action policy forbids touching the record, a lock line with the reason and a disabled
// checkbox. It owns no selection: ticking adds or removes exactly its record identifier in the bound one.
class SelectionToggleRow : public QWidget {
    Q_OBJECT
  public:
    struct Content {
        // The record identifier the row selects: a grant's or item's id, a leftover's path.
        std::string id;
        QString title;
        std::optional<QString> detail;
        std::optional<QString> badge;
        std::optional<QString> note;
        std::optional<QString> disabledReason;
        QString accessibilityLabel;
        friend bool operator==(const Content&, const Content&) = default;
    };

    // "Berechtigung <service>", the authorisation value with a capital first letter, the policy's reason.
    static Content content(const ostrakit::PermissionGrant& grant, const ostrakit::ActionAvailability& availability);
    // "Autostart-Eintrag <label>", the owner's name or else the program, the policy's reason.
    static Content content(const ostrakit::AutostartItem& item, const ostrakit::ActionAvailability& availability);
    // The path; `context` (a section title) before the size; the confidence unless preselected; the note.
    static Content content(const ostrakit::LeftoverRow& row, const std::optional<QString>& context = std::nullopt);

    // The service's name, with " (Ziel: <target>)" for a grant that has a target.
    static QString serviceTitle(const ostrakit::PermissionGrant& grant);

    SelectionToggleRow(Content content, SelectionBinding selection, QWidget* parent = nullptr);

    const Content& content() const { return content_; }
    QCheckBox* checkBox() const { return checkBox_; }
    bool isSelected() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();

    Content content_;
    SelectionBinding selection_;
    QCheckBox* checkBox_;
};

}  // namespace velmora::app
