#pragma once
// The makers the Controller hands to its generic tasks: their messages carry
// the step's name for progress and call the step's result operation.
#include "package/AsyncUnpacker.h"

class UnpackMaker : public UnpackMessageMaker {
public:
    MessageObject* Count(int files) override;
    MessageObject* Progress(const char* detail, int percentage) override;
    UnpackResult* Result() override;
};
