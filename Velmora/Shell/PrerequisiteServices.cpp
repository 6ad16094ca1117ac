/*
 * Builds the prerequisites model's Services, a set of callbacks, from platform objects that all
 * resolve paths under one SystemRoot. One simulated service manager is shared by the helper
 * manager, the app's login-item registration and the login-item settings link, so all three see
 * the same registrations. Each callback captures its backing object by shared_ptr, which keeps
 * that object alive as long as any copy of the Services exists. The helper manager also gets the
 * build record from registrationRecord, which is empty whenever the settings or the bundle's
 * Info.plist are absent or unreadable.
 */
#include "Velmora/Shell/PrerequisiteServices.hpp"

#include <unistd.h>

#include "Ostrakit/Foundation/LaunchAtLogin.hpp"
#include "Ostrakit/HelperClient/HelperClient.hpp"
#include "Ostrakit/HelperClient/HelperManager.hpp"
#include "Ostrakit/HelperClient/HelperRegistrationRecord.hpp"
#include "Support/PlistValue.hpp"
#include "Ostrakit/HelperClient/HelperSocketConnection.hpp"
#include "Ostrakit/Monitoring/UNUserNotificationCenterNotifier.hpp"
#include "Ostrakit/Scanning/FullDiskAccessProbe.hpp"
#include "Ostrakit/Scanning/TCCDatabaseReader.hpp"
#include "Platform/DirectoryServices.hpp"
#include "Platform/ServiceManager.hpp"
#include "Shared/VelmoraIdentity.hpp"

namespace velmora::app {

namespace {

// Which build registered the helper, kept in the app's settings beside the running build from the
// bundle's Info.plist; none when either cannot be read.
std::optional<ostrakit::HelperRegistrationRecord> registrationRecord(const platform::SystemRoot& root,
                                                                     const std::string& mainBundlePath,
                                                                     std::shared_ptr<platform::SettingsStore> defaults) {
    // Without a settings store there is nowhere to keep the registering build, so no record is
    // made and the helper manager works without one.
    if (!defaults) {
        return std::nullopt;
    }
    // The Mac path is mapped under the root and can fail to resolve, for example when the bundle
    // does not exist there; that also means no record.
    const auto infoPath = root.resolve(mainBundlePath + "/Contents/Info.plist");
    if (!infoPath) {
        return std::nullopt;
    }
    try {
        const auto info = support::PlistValue::readFromFile(*infoPath, 1 << 20);
        // Only a dictionary at the top of the property list can describe the running build; any
        // other top-level value falls through to the empty result below.
        if (const auto* dictionary = info.dictionary()) {
            return ostrakit::HelperRegistrationRecord::standard(*dictionary, std::move(defaults));
        }
    } catch (const std::exception&) {
        // An unreadable bundle cannot say which build runs: nothing to compare against.
    }
    return std::nullopt;
}

}  // namespace

PrerequisitesModel::Services PrerequisiteServices::make(std::shared_ptr<const platform::SystemRoot> root,
                                                        std::shared_ptr<platform::Workspace> workspace,
                                                        std::shared_ptr<platform::NotificationCenter> notificationCenter,
                                                        const std::string& mainBundlePath,
                                                        std::shared_ptr<ostrakit::HelperClient> helperClient,
                                                        std::shared_ptr<platform::SettingsStore> defaults) {
    // This one instance is shared on purpose: the helper manager, the login-item registration and
    // the settings opener must act on the same service registrations.
    auto serviceManager = std::make_shared<platform::SimulatedServiceManager>(
        root, std::string(shared::VelmoraIdentity::appBundleIdentifier), mainBundlePath);
    // The probe reads the permission database at the system path through a reader bound to the
    // same root.
    auto probe = std::make_shared<const ostrakit::FullDiskAccessProbe>(
        ostrakit::TCCDatabaseLocation::systemPath, ostrakit::TCCDatabaseReader(root));
    // An injected client is reused so the app talks to the helper through a single client;
    // otherwise a new one is made whose connection factory captures root and opens the helper's
    // socket under it.
    auto client = helperClient ? std::move(helperClient)
                               : ostrakit::HelperClient::make(ostrakit::HelperClient::Configuration::standard(
                                     [root] { return ostrakit::HelperSocketConnection::toHelper(root); }));
    ostrakit::HelperManager::Environment environment;
    environment.serviceManager = serviceManager;
    environment.directory = std::make_shared<const platform::SimulatedDirectoryServices>(root);
    // The real user id of the running process, read from the operating system.
    environment.realUid = ::getuid();
    environment.root = root;
    environment.mainBundlePath = mainBundlePath;
    // `defaults` is moved into registrationRecord here, its last use in this function.
    auto helper = std::make_shared<const ostrakit::HelperManager>(
        ostrakit::HelperManager::make(client, registrationRecord(*root, mainBundlePath, std::move(defaults)), environment));
    auto notifier = std::make_shared<ostrakit::UNUserNotificationCenterNotifier>(std::move(notificationCenter));
    const ostrakit::LaunchAtLogin loginItem{std::make_shared<ostrakit::MainAppServiceRegistration>(serviceManager)};

    PrerequisitesModel::Services services;
    // Each callback captures a shared_ptr by value, so a copied Services, as the model makes for
    // its background jobs, still reaches live objects.
    services.hasFullDiskAccess = [probe] { return probe->readsDatabase(); };
    services.helperState = [helper] { return helper->state(); };
    services.registerHelper = [helper] { return helper->registerHelper(); };
    services.reregisterHelper = [helper] { return helper->reregister(); };
    services.renewHelperAfterUpdate = [helper] { return helper->renewAfterUpdate(); };
    services.helperNeedsRenewal = [helper] { return helper->needsRenewal(); };
    services.notificationStatus = [notifier] { return notifier->authorizationStatus(); };
    services.requestNotifications = [notifier] { notifier->requestAuthorization(); };
    services.loginItemStatus = [loginItem] { return loginItem.status(); };
    services.setLaunchAtLogin = [loginItem](bool enabled) { return loginItem.setEnabled(enabled); };
    services.openLoginItemSettings = [serviceManager] { serviceManager->openSystemSettingsLoginItems(); };
    // The workspace is moved into the only callback that needs it.
    services.openSettingsLink = [workspace = std::move(workspace)](const std::string& url) {
        workspace->openSettingsLink(url);
    };
    // Both settings URLs are fixed values taken from the probe and notifier types, not callbacks.
    services.fullDiskAccessSettingsURL = ostrakit::FullDiskAccessProbe::settingsURL();
    services.notificationSettingsURL = ostrakit::UNUserNotificationCenterNotifier::settingsURL();
    return services;
}

}  // namespace velmora::app
