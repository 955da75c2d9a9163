#pragma once
#include "base/SNode.h"

// An ordered list that owns its children (plain SNode objects made with new).
// A node belongs to at most one list at a time.
class SList : public SNode {
public:
    SList() = default;
    ~SList() override;

    void AddTail(SNode* node);
    void AddHead(SNode* node);
    SNode* FindByName(const char* name) const;
    SNode* FindByNameNoCase(const char* name) const;
    // Unlinks and deletes node; false when it is not a child of this list.
    bool Remove(SNode* node);
    void Clear();

    SNode* First() const { return first_; }
    int Count() const { return count_; }

private:
    SNode* first_ = nullptr;
    SNode* last_ = nullptr;  // kept so that AddTail need not walk the list
    int count_ = 0;
};
