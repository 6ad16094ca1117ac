/*
 * Checks that systemErrorDescription gives fixed German texts for known errno values and falls
 * back to the generic "Systemfehler" for both 0 and 99999.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "Support/SystemErrorText.hpp"

namespace velmora::support {
namespace {

TEST(SystemErrorTextTests, DescribesErrorsInGermanAndNamesUnknownOnesPlainly) {
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {ENOENT, "Datei oder Ordner nicht gefunden"},
        {EACCES, "Keine Berechtigung"},
        {ENOTDIR, "Ein Teil des Pfads ist kein Ordner"},
        {ELOOP, "Zu viele Ebenen symbolischer Links"},
        {0, "Systemfehler"},
        {99999, "Systemfehler"},
    };
    for (const auto& c : cases) {
        // The streamed error number names the failing case in the message.
        EXPECT_EQ(systemErrorDescription(c.error), c.text) << c.error;
    }
}

}  // namespace
}  // namespace velmora::support
