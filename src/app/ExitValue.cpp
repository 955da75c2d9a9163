/*
 * ExitValue maps each RunOutcome to the exit value the process returns. A value outside the enum
 * falls to 1603, the same as Failed.
 */
#include "app/ExitValue.h"

int ExitValue(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Done:              return 0;
    case RunOutcome::LanguageCancelled: return 1;
    case RunOutcome::Cancelled:         return 1602;  // ERROR_INSTALL_USEREXIT
    case RunOutcome::Failed:            return 1603;  // ERROR_INSTALL_FAILURE
    case RunOutcome::AnotherUpdater:    return 1618;  // ERROR_INSTALL_ALREADY_RUNNING
    case RunOutcome::RestartNeeded:     return 3010;  // ERROR_SUCCESS_REBOOT_REQUIRED
    case RunOutcome::NewerInstalled:    return 1638;  // ERROR_PRODUCT_VERSION
    }
    return 1603;
}
