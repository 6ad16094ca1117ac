/*
 * Supplies small widgets used by the detail panes: tinted text capsules and rows of them for
 * statuses and badges, a label that elides to a line budget, a confirmation dialog, and a banner
 * with a container that shows an action runner's latest result for one context above some content.
 * The container reads the result from the runner on each refresh rather than storing it, and its
 * close button tells the runner to drop the result before re-reading it.
 */
#include "Velmora/Screens/AutostartInterim.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app::interim {

BadgeCapsule::BadgeCapsule(const QString& title, const QColor& color, QWidget* parent) : QLabel(title, parent) {
    setTextFormat(Qt::PlainText);
    QColor fill = color;
    // The background is the text color at 15% opacity, e.g. an opaque color's alpha 255 becomes
    // 38. HexArgb keeps that alpha in the style sheet colors.
    fill.setAlphaF(0.15);
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 7px; padding: 1px 6px; }")
                      .arg(color.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
    setAccessibleName(title);
}

AutostartStatusRow::AutostartStatusRow(const std::vector<ostrakit::AutostartStatus>& statuses, QWidget* parent)
    : QWidget(parent), statuses_(statuses) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (const auto status : statuses) {
        // Muted statuses are drawn in the secondary text color; every other status is drawn in
        // green.
        const auto color = ostrakit::isMuted(status) ? Palette::secondaryText() : Palette::green();
        row->addWidget(new BadgeCapsule(PlainText::from(ostrakit::text(status)), color, this));
    }
}

QList<BadgeCapsule*> AutostartStatusRow::capsules() const {
    // Only direct children are returned, which here are exactly the capsules made in the
    // constructor.
    return findChildren<BadgeCapsule*>(QString(), Qt::FindDirectChildrenOnly);
}

RecordBadgesRow::RecordBadgesRow(const std::vector<ostrakit::RecordBadge>& badges, QWidget* parent)
    : QWidget(parent), badges_(badges) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (const auto& badge : badges) {
        auto* capsule = new BadgeCapsule(PlainText::from(badge.title()), Palette::tone(badge.tone()), this);
        // Replaces the accessible name BadgeCapsule set from the title with the badge's own
        // accessibility text.
        capsule->setAccessibleName(PlainText::from(badge.accessibilityText()));
        row->addWidget(capsule);
    }
}

ElidingLabel::ElidingLabel(const QString& text, int maximumLines, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), full_(text), maximumLines_(maximumLines), mode_(mode) {
    setTextFormat(Qt::PlainText);
    // An Ignored horizontal policy lets the layout shrink the label below its text width; the
    // elided text is then recomputed for the width it actually gets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(PlainText::toolTip(text));
    setAccessibleName(text);
    relayout();
}

QSize ElidingLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3,
            fontMetrics().lineSpacing() * (maximumLines_ > 1 ? 1 : 1)};
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void ElidingLabel::relayout() {
    const int width = contentsRect().width();
    // Before the label has a width the full text is shown. Otherwise the text is elided to the
    // width times the line budget, e.g. 120 px and 2 lines allows 240 px of text, which word wrap
    // then spreads over the lines.
    setText(width > 0 ? fontMetrics().elidedText(full_, mode_, width * maximumLines_) : full_);
    setWordWrap(maximumLines_ > 1);
}

ActionConfirmationSheet::ActionConfirmationSheet(const ostrakit::ActionConfirmation& confirmation, QWidget* parent)
    : QDialog(parent), confirmation_(confirmation) {
    setObjectName(QStringLiteral("actionConfirmationSheet"));
    auto* column = new QVBoxLayout(this);
    auto* title = PlainText::label(PlainText::from(confirmation.title), this);
    title->setObjectName(QStringLiteral("confirmationTitle"));
    title->setWordWrap(true);
    column->addWidget(title);
    if (confirmation.message) {
        auto* message = PlainText::label(PlainText::from(*confirmation.message), this);
        message->setObjectName(QStringLiteral("confirmationMessage"));
        message->setWordWrap(true);
        column->addWidget(message);
    }
    if (confirmation.note) {
        auto* note = PlainText::label(PlainText::from(*confirmation.note), this);
        note->setObjectName(QStringLiteral("confirmationNote"));
        note->setWordWrap(true);
        column->addWidget(note);
    }
    buttons_ = new ConfirmationButtonRow(this);
    auto* row = new QHBoxLayout(buttons_);
    row->addStretch(1);
    buttons_->cancel_ = new QPushButton(QStringLiteral("Abbrechen"), buttons_);
    // Cancel is the default button, so pressing Return dismisses the sheet rather than confirming;
    // confirm is also kept from becoming default when it takes focus.
    buttons_->cancel_->setDefault(true);
    row->addWidget(buttons_->cancel_);
    buttons_->confirm_ = new QPushButton(PlainText::from(confirmation.confirmTitle), buttons_);
    buttons_->confirm_->setAutoDefault(false);
    row->addWidget(buttons_->confirm_);
    column->addWidget(buttons_);
    connect(buttons_->cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(buttons_->confirm_, &QPushButton::clicked, this, [this] {
        // The dialog is accepted before confirmed is emitted, so listeners run after the sheet has
        // closed.
        accept();
        emit confirmed();
    });
}

ActionResultBanner::ActionResultBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("actionResultBanner"));
    auto* row = new QHBoxLayout(this);
    text_ = PlainText::label({}, this);
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    close_ = new QToolButton(this);
    close_->setText(QStringLiteral("Meldung schließen"));
    row->addWidget(close_);
}

ActionResultContainer::ActionResultContainer(ostrakit::ActionRunner* actions, ostrakit::ActionContext context,
                                             QWidget* content, QWidget* parent)
    : QWidget(parent), actions_(actions), context_(context), content_(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    banner_ = new ActionResultBanner(this);
    column->addWidget(banner_);
    column->addWidget(content, 1);
    connect(banner_->close_, &QToolButton::clicked, this, [this] {
        // Without a runner there is no result to dismiss; refresh then keeps the banner hidden.
        if (actions_) {
            actions_->dismissResult();
        }
        refresh();
    });
    // Refreshing once here makes the banner's initial visibility match the runner's current result
    // for this context.
    refresh();
}

bool ActionResultContainer::isShowingResult() const {
    // Uses isHidden rather than isVisible, so the answer reflects the banner's own state even
    // while the container itself is not shown.
    return !banner_->isHidden();
}

void ActionResultContainer::refresh() {
    const auto result = actions_ ? actions_->result(context_) : std::nullopt;
    banner_->setHidden(!result);
    banner_->text_->setText(result ? PlainText::from(result->text) : QString());
}

}  // namespace velmora::app::interim
