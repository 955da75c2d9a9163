#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "support/RunLogs.h"
#include "support/SharedResourceLock.h"
#include "support/TestFolder.h"

// The fixture of every end-to-end test that runs the program. The runs share
// the prefix's stand-in windows, uninstall entry, resume entries and run logs
// with each other and with the unit tests: each holds their locks (always
// taken in the same order), starts with no stand-in running and the
// installation's registry values gone, and ends so. A test's own SetUp calls
// this one first and stops on its fatal failure.
class EndToEndTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The run log's text, "" when there is none.
    static std::string Log(const char* name) { return e2e::RunLog(name); }
    // The stand-in client and assistant in folder (made here), registered
    // as the installation "tolvek 2.9.2" there.
    static void InstallStandIns(const std::string& folder);
    // The signed test packages are made with the build's development key; a
    // build given a publisher's key has none, and the tests that need them
    // skip with kNoSignedPackages.
    static bool HaveSignedPackages();
    static constexpr const char* kNoSignedPackages = "the build was given a publisher's key: no signed test packages";
    // Copies the named test packages into folder, failing the test on one
    // that cannot be copied.
    static void CopyPackages(const std::string& folder, std::initializer_list<const char*> names);
    // A shell folder (CSIDL_...), without trailing separator.
    static std::string ShellFolder(int csidl);
    // The shortcuts an installation makes: the Start menu's folder with its
    // two links and the desktop's link.
    static void ForgetShortcuts();

    TestFolder folder_;

private:
    SharedResourceLock windows_, entry_, resume_, runLog_;
};
