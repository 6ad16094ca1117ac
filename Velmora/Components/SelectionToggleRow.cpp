/*
 * Turns permission grants, autostart items and leftover rows into row Content, then builds a
 * checkbox row from it whose tick mirrors the bound selection. Ticking copies the selection from
 * get, sets only this row's id and passes the copy to set. observe routes every later selection
 * change to refresh, which updates the checkbox with its signals blocked so the change is not
 * written back. An event filter turns clicks on the row's texts into ticks of the checkbox.
 */
#include "Velmora/Components/SelectionToggleRow.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>

#include "Ostrakit/History/RecordWords.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/HintLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/TextStyle.hpp"

namespace velmora::app {

namespace {

// Without a read-only reason the action is allowed: the row gets no disabled reason and its
// checkbox stays enabled.
std::optional<QString> reasonOf(const ostrakit::ActionAvailability& availability) {
    if (!availability.readOnlyReason) {
        return std::nullopt;
    }
    return PlainText::from(ostrakit::description(*availability.readOnlyReason));
}

// The present parts in order; an empty part keeps its place and its separator.
QString joined(std::initializer_list<std::optional<QString>> parts, const QString& separator) {
    // Absent parts (nullopt) are dropped together with their separator. For example, {"a",
    // nullopt, "c"} joined with ", " gives "a, c".
    QStringList present;
    for (const auto& part : parts) {
        if (part) {
            present << *part;
        }
    }
    return present.join(separator);
}

// Only the first character is upper-cased; an empty text comes back unchanged.
QString capitalised(QString text) {
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

}  // namespace

QString SelectionToggleRow::serviceTitle(const ostrakit::PermissionGrant& grant) {
    return PlainText::from(ostrakit::RecordWords::serviceTitle(grant));
}

SelectionToggleRow::Content SelectionToggleRow::content(const ostrakit::PermissionGrant& grant,
                                                        const ostrakit::ActionAvailability& availability) {
    Content content;
    content.id = grant.id();
    content.title = serviceTitle(grant);
    content.detail = capitalised(PlainText::from(ostrakit::RecordWords::authValue(grant.authValue)));
    content.disabledReason = reasonOf(availability);
    // With title "X", a detail and no reason, the label reads "Berechtigung X, <detail>". A
    // present reason is appended after another ", ".
    content.accessibilityLabel = joined(
        {QStringLiteral("Berechtigung ") + content.title, content.detail, content.disabledReason}, QStringLiteral(", "));
    return content;
}

SelectionToggleRow::Content SelectionToggleRow::content(const ostrakit::AutostartItem& item,
                                                        const ostrakit::ActionAvailability& availability) {
    Content content;
    content.id = item.id();
    content.title = PlainText::isolated(item.label);
    // The owner's display name wins over the program. With neither, detail stays empty and no
    // detail line is drawn.
    if (item.owner) {
        content.detail = PlainText::isolated(item.owner->displayName);
    } else if (item.program) {
        content.detail = PlainText::isolated(*item.program);
    }
    content.disabledReason = reasonOf(availability);
    content.accessibilityLabel =
        joined({QStringLiteral("Autostart-Eintrag ") + content.title, content.detail, content.disabledReason},
               QStringLiteral(", "));
    return content;
}

SelectionToggleRow::Content SelectionToggleRow::content(const ostrakit::LeftoverRow& row,
                                                        const std::optional<QString>& context) {
    Content content;
    // A leftover is selected by its path.
    content.id = row.candidate.path;
    content.title = PlainText::from(row.pathText);
    // The context comes before the size: "Caches" and "12 MB" give "Caches · 12 MB". Without a
    // context, only the size is shown.
    content.detail = joined({context, PlainText::from(row.sizeText)}, QStringLiteral(" · "));
    // A preselected leftover gets no confidence badge.
    if (!row.isPreselected) {
        content.badge = PlainText::from(row.confidenceText);
    }
    if (row.note) {
        content.note = PlainText::from(*row.note);
    }
    content.accessibilityLabel = joined({context, PlainText::from(row.accessibilityLabel)}, QStringLiteral(", "));
    return content;
}

SelectionToggleRow::SelectionToggleRow(Content content, SelectionBinding selection, QWidget* parent)
    : QWidget(parent), content_(std::move(content)), selection_(std::move(selection)) {
    setObjectName(QStringLiteral("selectionToggleRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(6);
    checkBox_ = new QCheckBox(this);
    checkBox_->setObjectName(QStringLiteral("selectionCheckBox"));
    checkBox_->setAccessibleName(content_.accessibilityLabel);
    // A disabled reason disables the checkbox. The event filter then also ignores clicks on the
    // texts, because it checks isEnabled.
    checkBox_->setEnabled(!content_.disabledReason);
    row->addWidget(checkBox_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* title = new ElidingLabel(content_.title, 1, Qt::ElideMiddle, this);
    title->setObjectName(QStringLiteral("selectionTitle"));
    title->setCopyable(false);
    // The badge follows the title directly: the title grows up to its own width and no further, and the
    // room left over stays behind the badge instead of between the two.
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The cap is the title's full text width, rounded up, plus 2 pixels. The label can therefore
    // never grow wider than its whole title needs.
    title->setMaximumWidth(static_cast<int>(std::ceil(QFontMetricsF(title->font()).horizontalAdvance(content_.title))) + 2);
    titleRow->addWidget(title, 1);
    if (content_.badge) {
        QLabel* badge = PlainText::label(*content_.badge, this);
        badge->setObjectName(QStringLiteral("selectionBadge"));
        TextStyle::apply(badge, TextStyle::Kind::caption2, QFont::DemiBold);
        Palette::setTextColor(badge, Palette::orange());
        titleRow->addWidget(badge, 0, Qt::AlignVCenter);
    }
    // Takes what the title leaves; without it the title's limit would hold the whole column narrow.
    titleRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column->addLayout(titleRow);
    if (content_.detail) {
        QLabel* detail = PlainText::label(*content_.detail, this);
        detail->setObjectName(QStringLiteral("selectionDetail"));
        TextStyle::apply(detail, TextStyle::Kind::caption);
        Palette::dim(detail);
        column->addWidget(detail);
    }
    if (content_.note) {
        auto* note = new HintLabel(*content_.note, "exclamationmark.triangle.fill", Palette::orange(), this);
        note->setObjectName(QStringLiteral("selectionNote"));
        column->addWidget(note);
    }
    if (content_.disabledReason) {
        auto* reason = new HintLabel(*content_.disabledReason, "lock", Palette::secondaryText(), this);
        reason->setObjectName(QStringLiteral("selectionDisabledReason"));
        column->addWidget(reason);
    }
    row->addLayout(column, 1);
    // The filter goes on every child widget that exists now, except the checkbox. Clicks on the
    // title, badge, detail and hints reach eventFilter; widgets added later would not.
    for (QWidget* text : findChildren<QWidget*>()) {
        if (text != checkBox_) {
            text->installEventFilter(this);
        }
    }
    installEventFilter(this);
    setAccessibleName(content_.accessibilityLabel);
    // Focus given to the row passes to the checkbox, so Tab lands on the one control the row has.
    setFocusProxy(checkBox_);

    // Returns when the binding lacks get or set, or when the box already agrees with the
    // selection. As a result, set is called only for a real change of this row's id.
    connect(checkBox_, &QCheckBox::toggled, this, [this](bool checked) {
        if (!selection_.get || !selection_.set || checked == isSelected()) {
            return;
        }
        ostrakit::RemovalSelection copy = selection_.get();
        copy.set(content_.id, checked);
        selection_.set(std::move(copy));
    });
    if (selection_.observe) {
        // The row is the connection's context object, so Qt ends the connection when the row is
        // destroyed.
        selection_.observe(this, [this] { refresh(); });
    }
    refresh();
}

bool SelectionToggleRow::isSelected() const {
    // Without a getter the row always reads as not selected.
    return selection_.get && selection_.get().contains(content_.id);
}

void SelectionToggleRow::refresh() {
    const bool selected = isSelected();
    if (checkBox_->isChecked() != selected) {
        // Blocking toggled keeps an update coming from the selection from being written back
        // through set.
        const QSignalBlocker quiet(checkBox_);
        checkBox_->setChecked(selected);
    }
}

bool SelectionToggleRow::eventFilter(QObject* watched, QEvent* event) {
    // The texts are the checkbox's label: a click on them ticks it.
    if (event->type() == QEvent::MouseButtonRelease && watched != checkBox_ && checkBox_->isEnabled()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        // Only a left-button release inside the watched widget's own rect ticks the box, and the
        // event is then consumed. A release dragged outside the widget passes on untouched.
        if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
            checkBox_->toggle();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmora::app
