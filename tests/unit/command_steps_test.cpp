// The order of every command's steps, walked result by result.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/CommandSteps.h"
#include "app/Options.h"

// Gives gtest readable step names in failure output instead of bare numbers. The table is indexed
// by the enum's integer value, so it must list one name per Step in the enum's own order, ending
// with Invalid.
void PrintTo(Step step, std::ostream* out) {
    static const char* const kNames[] = {
        "Start",         "Info",           "CheckUpdates",   "AskUpdate",      "NoUpdate",
        "DownloadUpdate", "ClientUnpack",  "SwitchToNewUpdater", "UninstallFinish", "UpdateOtherProduct",
        "License",       "ChooseFolder",   "PersonalizeChar", "InstallFinish", "StopProgram",
        "ApplyUpdate",   "CopyElsewhere",  "OfferReboot",    "InitializeEnvironment", "RemoveOldInstallation",
        "Personalize",   "InstallDone",    "StartProgram",   "RestoreProgram", "DeleteFiles",
        "End",           "Cancelled",      "Stay",           "Invalid"};
    *out << kNames[static_cast<int>(step)];
}

namespace {

// Builds the options exactly as the program parses its command line; an empty line gives no
// command at all, which the last walk expects to lead to Info.
Options Command(const char* commandLine) {
    Options options;
    options.ParseOptions(commandLine);
    return options;
}

// One scripted path through NextStep: each outcome is fed with the step reached so far, starting
// at `from`, so `outcomes` and `expected` must be the same length.
struct Walk {
    const char* name;
    const char* commandLine;
    Step from;
    std::vector<Outcome> outcomes;  // how each step ends, the first one being `from`
    std::vector<Step> expected;     // the step each outcome leads to
};

// Short name so the long outcome lists below stay readable.
const Outcome D = Outcome::Done;

// Example of how options change a step: "-install" turns NothingFound at CheckUpdates into
// DownloadUpdate, while "-update -tellupdate" turns it into NoUpdate; with -tellupdate a found
// update first goes to AskUpdate, where Done leads to DownloadUpdate and Declined to End.
const Walk kWalks[] = {
    {"install", "-install", Step::Start, {D, D, D, D},
     {Step::CheckUpdates, Step::DownloadUpdate, Step::ClientUnpack, Step::SwitchToNewUpdater}},
    // The download then fails for want of an address.
    {"install, nothing found", "-install", Step::CheckUpdates, {Outcome::NothingFound}, {Step::DownloadUpdate}},
    {"update", "-update", Step::Start, {D, D, D, D},
     {Step::CheckUpdates, Step::DownloadUpdate, Step::ClientUnpack, Step::SwitchToNewUpdater}},
    {"update, nothing found", "-update -tellupdate", Step::CheckUpdates, {Outcome::NothingFound}, {Step::NoUpdate}},
    {"update, question Yes", "-update -tellupdate", Step::CheckUpdates, {D, D},
     {Step::AskUpdate, Step::DownloadUpdate}},
    {"update, question No", "-update -tellupdate", Step::CheckUpdates, {D, Outcome::Declined},
     {Step::AskUpdate, Step::End}},
    {"uninstall", "-uninstall", Step::Start, {D, D}, {Step::UninstallFinish, Step::SwitchToNewUpdater}},
    {"uninstall, Back", "-uninstall", Step::UninstallFinish, {Outcome::Back}, {Step::Stay}},
    {"install2, every page and step", "-install2 -personalize -createuser -start", Step::Start,
     {D, D, D, D, D, D, D, D, D, D, D},
     {Step::License, Step::ChooseFolder, Step::PersonalizeChar, Step::InstallFinish, Step::StopProgram,
      Step::ApplyUpdate, Step::InitializeEnvironment, Step::Personalize, Step::InstallDone, Step::StartProgram,
      Step::End}},
    {"install2, no optional step", "-install2", Step::Start, {D, D, D, D, D, D, D, D},
     {Step::License, Step::ChooseFolder, Step::InstallFinish, Step::StopProgram, Step::ApplyUpdate,
      Step::InitializeEnvironment, Step::InstallDone, Step::End}},
    {"install2 right after a reboot", "-install2 -rightafterreboot", Step::Start, {D, D, D},
     {Step::StopProgram, Step::ApplyUpdate, Step::InitializeEnvironment}},
    {"install2, Back through the pages", "-install2 -personalize", Step::InstallFinish,
     {Outcome::Back, Outcome::Back, Outcome::Back}, {Step::PersonalizeChar, Step::ChooseFolder, Step::License}},
    {"install2, Back without the nickname page", "-install2", Step::InstallFinish, {Outcome::Back},
     {Step::ChooseFolder}},
    {"install2, folder page without a folder", "-install2", Step::ChooseFolder, {Outcome::Again, Outcome::Other},
     {Step::ChooseFolder, Step::Stay}},
    {"install2, copy failed, another folder", "-install2 -noreboot", Step::ApplyUpdate, {Outcome::Failed, D, D},
     {Step::CopyElsewhere, Step::ChooseFolder, Step::InstallFinish}},
    {"install2, copy failed, reboot", "-install2", Step::ApplyUpdate, {Outcome::Failed}, {Step::OfferReboot}},
    {"update2", "-update2", Step::Start, {D, D, D, D},
     {Step::StopProgram, Step::ApplyUpdate, Step::RestoreProgram, Step::End}},
    {"update2 over another product", "-update2", Step::Start, {Outcome::OtherProduct}, {Step::UpdateOtherProduct}},
    {"update2, copy failed, another folder", "-update2 -noreboot", Step::ApplyUpdate,
     {Outcome::Failed, D, Outcome::Back, D, Outcome::Moved, D, D, D},
     {Step::CopyElsewhere, Step::ChooseFolder, Step::ChooseFolder, Step::ApplyUpdate, Step::InitializeEnvironment,
      Step::RemoveOldInstallation, Step::RestoreProgram, Step::End}},
    {"update2, copy failed, reboot", "-update2", Step::ApplyUpdate, {Outcome::Failed}, {Step::OfferReboot}},
    {"update2, delta did not fit", "-update2", Step::ApplyUpdate, {Outcome::DeltaMismatch, D, D, D},
     {Step::DownloadUpdate, Step::ClientUnpack, Step::ApplyUpdate, Step::RestoreProgram}},
    {"install2, delta did not fit", "-install2", Step::ApplyUpdate, {Outcome::DeltaMismatch, D, D, D},
     {Step::DownloadUpdate, Step::ClientUnpack, Step::ApplyUpdate, Step::InitializeEnvironment}},
    {"update2, apply cancelled", "-update2", Step::ApplyUpdate, {Outcome::RolledBack}, {Step::End}},
    {"uninstall2", "-uninstall2", Step::Start, {D, D, D}, {Step::StopProgram, Step::DeleteFiles, Step::End}},
    {"restart", "-restart", Step::Start, {D, D, D}, {Step::StopProgram, Step::RestoreProgram, Step::End}},
    {"info", "-update -info", Step::Start, {D}, {Step::Info}},
    {"no command", "", Step::Start, {D}, {Step::Info}},
};

// Chains the steps, so a wrong turn shows up in every later entry too; comparing whole vectors
// prints the full walked path, and SCOPED_TRACE names the walk that failed.
TEST(CommandSteps, EachCommandWalksItsSequence) {
    for (const Walk& walk : kWalks) {
        SCOPED_TRACE(walk.name);
        const Options options = Command(walk.commandLine);
        std::vector<Step> walked;
        Step step = walk.from;
        for (Outcome outcome : walk.outcomes) {
            step = NextStep(options, step, outcome);
            walked.push_back(step);
        }
        EXPECT_EQ(walk.expected, walked);
    }
}

// The mode is set directly rather than parsed from a command line, so only that mode decides the
// first step.
TEST(CommandSteps, NothingToUpdateEndsAtOnce) {
    Options options;
    options.mode = ModeNothingToUpdate;
    EXPECT_EQ(Step::End, NextStep(options, Step::Start, Outcome::Done));
}

// The run turned into an installation before the question's answer.
TEST(CommandSteps, OtherProductQuestionLeadsIntoTheWizard) {
    // The options are those of an installation; Done on the other-product question enters the
    // wizard at License, while Declined ends the run.
    const Options options = Command("-install2");
    EXPECT_EQ(Step::License, NextStep(options, Step::UpdateOtherProduct, Outcome::Done));
    EXPECT_EQ(Step::End, NextStep(options, Step::UpdateOtherProduct, Outcome::Declined));
}

// Every wizard page, for each command that shows it, must turn Cancel into Cancelled.
TEST(CommandSteps, CancelOnAnyPageGivesUp) {
    const struct {
        const char* commandLine;
        Step page;
    } pages[] = {
        {"-uninstall", Step::UninstallFinish}, {"-install2", Step::License},
        {"-install2", Step::ChooseFolder},     {"-update2", Step::ChooseFolder},
        {"-install2", Step::PersonalizeChar},  {"-install2", Step::InstallFinish},
        {"-install2", Step::InstallDone},
    };
    for (const auto& page : pages) {
        // The step is streamed as its number because this message is built outside gtest's value
        // printer.
        EXPECT_EQ(Step::Cancelled, NextStep(Command(page.commandLine), page.page, Outcome::Cancel))
            << page.commandLine << " " << static_cast<int>(page.page);
    }
}

// Each pair is a step that belongs to some other command; finishing it under this command gives
// Invalid, for example StopProgram under "-install" or DeleteFiles under "-restart".
TEST(CommandSteps, StepOfAnotherCommandIsRefused) {
    const struct {
        const char* commandLine;
        Step done;
    } strays[] = {
        {"-install", Step::StopProgram},   {"-update", Step::License},       {"-uninstall", Step::DeleteFiles},
        {"-install2", Step::SwitchToNewUpdater}, {"-update2", Step::InstallDone}, {"-uninstall2", Step::ApplyUpdate},
        {"-restart", Step::DeleteFiles},   {"-info", Step::CheckUpdates},
    };
    for (const auto& stray : strays) {
        EXPECT_EQ(Step::Invalid, NextStep(Command(stray.commandLine), stray.done, Outcome::Done))
            << stray.commandLine << " " << static_cast<int>(stray.done);
    }
}

// Page codes 1, 2 and 3 map to Done, Back and Cancel; 0 is outside them and gives Other.
TEST(CommandSteps, PageCodes) {
    EXPECT_EQ(Outcome::Done, PageOutcome(1));
    EXPECT_EQ(Outcome::Back, PageOutcome(2));
    EXPECT_EQ(Outcome::Cancel, PageOutcome(3));
    EXPECT_EQ(Outcome::Other, PageOutcome(0));
}

// Failure texts name the operation that handled the result.
TEST(CommandSteps, ResultOperationNames) {
    // The name returned differs from the step's own name, as the three expected strings show.
    EXPECT_STREQ("OnStopProgramResult", ResultOperation(Step::StopProgram));
    EXPECT_STREQ("InitializeEnvironmentResult", ResultOperation(Step::InitializeEnvironment));
    EXPECT_STREQ("OnChooseFolderDialogResult", ResultOperation(Step::ChooseFolder));
}

}  // namespace
