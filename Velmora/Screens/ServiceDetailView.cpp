/*
 * Builds the detail pane for one service group. The constructor creates a single GrantsDetailForm
 * that lives as long as the view. Each setGroup call stores the group and refills that form with a
 * newly built header and the group's grants. Both the header's settings button and the form end in
 * this view's openURLRequested signal, so the owner handles every link in one place.
 */
#include "Velmora/Screens/ServiceDetailView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/ServiceIconView.hpp"
#include "Velmora/Desktop/DecorationFreePart.hpp"
#include "Velmora/Screens/GrantsDetailForm.hpp"
#include "Velmora/Screens/PermissionStyle.hpp"

namespace velmora::app {

ServiceDetailView::ServiceDetailView(const PermissionsEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment) {
    setObjectName(QStringLiteral("serviceDetail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The form is built once with an app subject and is only refilled later, so changing the shown
    // service never replaces it.
    form_ = new GrantsDetailForm(environment_, QStringLiteral("Apps"), GrantSubject::app, this);
    // Connecting signal to signal passes the form's link requests through this view unchanged.
    connect(form_, &GrantsDetailForm::openURLRequested, this, &ServiceDetailView::openURLRequested);
    layout->addWidget(form_);
}

void ServiceDetailView::setGroup(const ostrakit::ServiceGroup& group) {
    group_ = group;
    // makeHeader runs on every call, so the icon, name, identifier and button always come from the
    // group just stored. The grants are copied into a vector because setContent takes one.
    form_->setContent(makeHeader(), std::vector<ostrakit::PermissionGrant>(group_.grants.begin(), group_.grants.end()),
                      {});
}

QWidget* ServiceDetailView::makeHeader() {
    const ostrakit::PermissionService& service = group_.service;
    auto* header = new DecorationFreePart;
    header->setObjectName(QStringLiteral("serviceHeader"));
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* icon = new ServiceIconView(service, 48, header);
    icon->setObjectName(QStringLiteral("serviceIcon"));
    line->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = PlainText::label(PlainText::from(service.displayName), header);
    name->setObjectName(QStringLiteral("serviceName"));
    PermissionStyle::paneTitle(name);
    names->addWidget(name);
    auto* id = PlainText::label(PlainText::from(service.id), header);
    id->setObjectName(QStringLiteral("serviceID"));
    id->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Palette::dim(id);
    names->addWidget(id);
    line->addLayout(names, 1);
    line->addSpacing(12);
    // The button exists only when the service yields a settings URL; other services get just the
    // icon and names. The link is converted once and captured by value, so a click still emits it
    // after group_ changes.
    if (const auto url = service.settingsURL()) {
        auto* open =
            new QPushButton(PlainText::buttonText(QStringLiteral("In Systemeinstellungen öffnen")), header);
        open->setObjectName(QStringLiteral("serviceSettingsButton"));
        open->setAutoDefault(false);
        const QString link = PlainText::from(*url);
        connect(open, &QPushButton::clicked, this, [this, link] { emit openURLRequested(link); });
        line->addWidget(open);
    }
    return header;
}

}  // namespace velmora::app
