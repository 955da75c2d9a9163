/*
 * Eight classes, each overriding the message-maker interface of one asynchronous task from the
 * included headers. A task reports its progress through Progress as a percentage, and most of the
 * makers take a detail text with it. UnpackMaker alone adds Count, which reports a file total.
 * Result hands the task's own result type to the Controller, except in EnvironmentMaker, which
 * returns a plain ResultMessage. Each maker is given to one task when the Controller creates it.
 */
#pragma once
// The makers the Controller hands to its generic tasks: their messages carry
// the step's name for progress and call the step's result operation.
#include "net/Downloader.h"
#include "net/PersonalizeClient.h"
#include "net/UpdateChecker.h"
#include "package/AsyncDeleteFiles.h"
#include "package/AsyncUnpacker.h"
#include "package/AsyncUpdateApplier.h"
#include "system/AsyncEnvironmentInitializer.h"
#include "system/AsyncProgramStopper.h"

class CheckUpdatesMaker : public UpdateCheckMessageMaker {
public:
    MessageObject* Progress(int percentage) override;
    UpdateCheckResult* Result() override;
};

class DownloadMaker : public DownloadMessageMaker {
public:
    MessageObject* Progress(int percentage) override;
    DownloadResult* Result() override;
};

class UnpackMaker : public UnpackMessageMaker {
public:
    // Only the unpack task reports how many files it will handle, separately from its percentage.
    MessageObject* Count(int files) override;
    MessageObject* Progress(const char* detail, int percentage) override;
    UnpackResult* Result() override;
};

class StopMaker : public ProgramStopMessageMaker {
public:
    MessageObject* Progress(int percentage) override;
    ProgramStopResult* Result() override;
};

class ApplyMaker : public ApplyMessageMaker {
public:
    MessageObject* Progress(const char* detail, int percentage) override;
    ApplyResult* Result() override;
};

class EnvironmentMaker : public EnvironmentMessageMaker {
public:
    MessageObject* Progress(const char* detail, int percentage) override;
    // The environment step has no result type of its own, so it ends with the base ResultMessage.
    ResultMessage* Result() override;
};

class PersonalizeMaker : public PersonalizeMessageMaker {
public:
    MessageObject* Progress(int percentage) override;
    PersonalizeResult* Result() override;
};

class DeleteFilesMaker : public DeleteFilesMessageMaker {
public:
    MessageObject* Progress(const char* text, int percentage) override;
    DeleteFilesResult* Result() override;
};
