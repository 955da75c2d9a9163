#pragma once
#include <gtest/gtest.h>

#include "support/SharedResourceLock.h"
#include "support/TestFolder.h"

// The end-to-end tests that run the program over an installation share the
// prefix's stand-in windows, uninstall entry, resume entries and run logs:
// each holds their locks, starts with no stand-in running and the
// installation's registry values gone, and ends so. A test's own SetUp
// calls this one first and stops on its fatal failure.
class InstallationTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TestFolder folder_;

private:
    SharedResourceLock windows_, entry_, resume_, runLog_;
};
