// Second phase of -install: the wizard, the environment, the account.
#include "app/Controller.h"
#include "base/SException.h"

void Controller::ShowLicense() {
    throw SException("Controller::ShowLicense() is not supported by this version");
}

void Controller::ShowChooseFolder() {
    throw SException("Controller::ShowChooseFolder() is not supported by this version");
}

void Controller::InitializeEnvironment() {
    throw SException("Controller::InitializeEnvironment() is not supported by this version");
}
