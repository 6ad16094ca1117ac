/*
 * Lays out a permission detail pane and routes grant resets through a confirmed action. setContent
 * discards the previous body and builds a new one on each call, while the runner state last given
 * to refreshActions is kept in members, so rows built later start in the same state. A row's
 * resetRequested goes to requestReset, which hands the grant to reset_; reset_ is a
 * ConfirmedAction set up with the resetPermission confirmation and calls performReset once the
 * user confirms. performReset passes the grant to the action runner when there is one. Links from
 * rows are forwarded unchanged through openURLRequested.
 */
#include "Velmora/Screens/GrantsDetailForm.hpp"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "Ostrakit/Actions/ActionConfirmation.hpp"
#include "Ostrakit/Presentation/ActionRunner.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/WidgetDisposal.hpp"
#include "Velmora/Screens/GrantRow.hpp"
#include "Velmora/Screens/PermissionStyle.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {

namespace {

// A grouped form's section: an optional title above a rounded box that holds the section's rows.
QFrame* section(const QString& title, QVBoxLayout* into, QWidget* parent) {
    // An empty title adds no heading, as for the header's section.
    if (!title.isEmpty()) {
        into->addWidget(PermissionStyle::sectionTitle(title, parent));
    }
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("formSection"));
    box->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(6);
    into->addWidget(box);
    return box;
}

}  // namespace

GrantsDetailForm::GrantsDetailForm(const PermissionsEnvironment& environment, QString grantsTitle,
                                   GrantSubject subject, QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      grantsTitle_(std::move(grantsTitle)),
      subject_(subject),
      reset_(this, &ostrakit::ActionConfirmation::resetPermission,
             [this](const ostrakit::PermissionGrant& grant) { performReset(grant); }) {
    setObjectName(QStringLiteral("grantsDetailForm"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(20, 16, 20, 16);
}

void GrantsDetailForm::setContent(QWidget* header, std::vector<ostrakit::PermissionGrant> grants, Extra extra) {
    // rows_ is emptied before the old body goes, so refreshActions never reaches a row that is
    // being disposed of.
    rows_.clear();
    WidgetDisposal::discard(body_);
    body_ = nullptr;
    const auto& presentation = environment_.appModel->presentation();
    if (!presentation) {
        // Never shown nor in a tree: nothing can be using it.
        delete header;
        return;
    }
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The header gets its own untitled section above the grants.
    QFrame* headerSection = section({}, column, body_);
    // Reparenting puts the header under the section, so it goes with the body on the next
    // setContent.
    header->setParent(headerSection);
    headerSection->layout()->addWidget(header);

    QFrame* grantsSection = section(grantsTitle_, column, body_);
    grantsSection->setAccessibleName(grantsTitle_);
    // The cast holds because section always gives its box a QVBoxLayout.
    auto* grantRows = static_cast<QVBoxLayout*>(grantsSection->layout());
    if (grants.empty()) {
        auto* none = new QLabel(QStringLiteral("Keine Berechtigungen"), grantsSection);
        none->setObjectName(QStringLiteral("noGrantsLabel"));
        Palette::dim(none);
        grantRows->addWidget(none);
    }
    for (ostrakit::PermissionGrant& grant : grants) {
        // A separator precedes every row except the first, e.g. three grants get two lines.
        if (!rows_.empty()) {
            auto* line = new QFrame(grantsSection);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            Palette::setTextColor(line, Palette::separator());
            grantRows->addWidget(line);
        }
        auto* row = new GrantRow(std::move(grant), subject_, environment_, grantsSection);
        connect(row, &GrantRow::resetRequested, this, &GrantsDetailForm::requestReset);
        connect(row, &GrantRow::openURLRequested, this, &GrantsDetailForm::openURLRequested);
        // A new row takes the stored runner state at once instead of waiting for the next refresh.
        row->refreshActions(runningRecordID_, canStartAction_);
        grantRows->addWidget(row);
        rows_.push_back(row);
    }
    if (extra) {
        // The extra part may return null, which adds nothing.
        if (QWidget* part = extra(*presentation, body_)) {
            column->addWidget(part);
        }
    }
    // The stretch keeps the sections at the top when the pane is taller than they are.
    column->addStretch(1);
    layout_->addWidget(body_);
    // At once, not when the layout gets to it: no frame shows the form without its rows.
    body_->show();
}

void GrantsDetailForm::refreshActions(const std::optional<std::string>& runningRecordID, bool canStartAction) {
    // Stored so that rows built by a later setContent start in this state.
    runningRecordID_ = runningRecordID;
    canStartAction_ = canStartAction;
    for (GrantRow* row : rows_) {
        row->refreshActions(runningRecordID_, canStartAction_);
    }
}

void GrantsDetailForm::requestReset(const ostrakit::PermissionGrant& grant) {
    // Without a snapshot there are no rows, so a request arriving then is dropped.
    if (!environment_.appModel->presentation()) {
        return;
    }
    reset_.request(grant);
}

void GrantsDetailForm::performReset(const ostrakit::PermissionGrant& grant) {
    // Without an action runner a confirmed reset does nothing.
    if (environment_.actions != nullptr) {
        environment_.actions->resetPermission(grant, ostrakit::ActionContext::permissions);
    }
}

}  // namespace velmora::app
