/*
 * Supplies the German texts for the statuses of a failed deep signature check and composes an
 * invalid verdict's reason from them. describedStatuses is the key set of that same table.
 */
#include "Ostrakit/AppMetadata/DeepSignatureVerdict.hpp"

#include "Platform/CodeSigning.hpp"

namespace ostrakit {

using velmora::platform::CodeSigningStatus;

const std::map<std::int32_t, std::string>& DeepSignatureVerdict::reasons() {
    // Allocated once and never freed, so the table stays readable even during static destruction.
    static const std::map<std::int32_t, std::string>& table =
        *new std::map<std::int32_t, std::string>{
        {CodeSigningStatus::signatureFailed, "Programm oder Signatur wurden verändert"},
        {CodeSigningStatus::resourcesNotSealed,
         "Ressourcen sind vorhanden, aber nicht durch die Signatur versiegelt"},
        {CodeSigningStatus::resourcesNotFound, "versiegelte Ressourcen fehlen"},
        {CodeSigningStatus::resourcesInvalid, "Verzeichnis der versiegelten Ressourcen ist ungültig"},
        {CodeSigningStatus::badResource, "versiegelte Datei fehlt, wurde verändert oder hinzugefügt"},
        {CodeSigningStatus::resourceRulesInvalid, "Regeln für die versiegelten Ressourcen sind ungültig"},
        {CodeSigningStatus::signatureInvalid, "Signatur ist ungültig oder hat ein unbekanntes Format"},
        {CodeSigningStatus::infoPlistFailed, "Info.plist oder Signatur wurden verändert"},
        {CodeSigningStatus::resourceDirectoryFailed, "Ressourcen des Bundles verändert"},
        {CodeSigningStatus::badNestedCode, "eingebetteter Code wurde verändert oder ist ungültig"},
        {CodeSigningStatus::unsealedAppRoot, "unversiegelte Dateien im Hauptverzeichnis des Bundles"},
        {CodeSigningStatus::badMainExecutable, "Hauptprogramm hat die Prüfung nicht bestanden"},
        {CodeSigningStatus::unsealedFrameworkRoot,
         "unversiegelte Dateien im Hauptverzeichnis eines eingebetteten Frameworks"},
    };
    return table;
}

const std::set<std::int32_t>& DeepSignatureVerdict::describedStatuses() {
    // Built from reasons on first use, so the two never disagree; it holds one entry per table
    // key.
    static const std::set<std::int32_t>& statuses = *new std::set<std::int32_t>([] {
        std::set<std::int32_t> all;
        for (const auto& [status, text] : reasons()) {
            all.insert(status);
        }
        return all;
    }());
    return statuses;
}

std::optional<std::string> DeepSignatureVerdict::reason() const {
    // Valid, unverifiable and special-file verdicts have no reason.
    if (kind_ != Kind::invalid) {
        return std::nullopt;
    }
    const auto found = reasons().find(status_);
    // A status missing from the table still gets text, e.g. status 42 gives "unbekannter Fehler
    // (Fehler 42)"; a negative status prints with its minus sign.
    const std::string text = found == reasons().end() ? std::string("unbekannter Fehler") : found->second;
    return text + " (Fehler " + std::to_string(status_) + ")";
}

}  // namespace ostrakit
