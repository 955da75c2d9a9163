#include <gtest/gtest.h>

#include "base/SString.h"

TEST(SString, EmptyAndNullReadAsEmptyText) {
    SString empty, assignedNull("x");
    assignedNull.Assign(nullptr);
    for (const SString* s : {&empty, &assignedNull}) {
        EXPECT_STREQ("", s->Text());
        EXPECT_TRUE(s->Equals(""));
        EXPECT_TRUE(s->Equals(nullptr));
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_EQ(0u, s->Length());
    }
}
