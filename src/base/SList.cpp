/*
 * Links children through each node's next_ pointer, keeping last_ and count_ current on every
 * insert and removal; the list deletes its nodes on Clear, Remove and destruction.
 */
#include "base/SList.h"

SList::~SList() { Clear(); }

void SList::Clear() {
    while (first_) {
        SNode* node = first_;
        first_ = node->next_;
        delete node;
    }
    // With first_ null the chain is empty, so the tail and count are reset to match.
    last_ = nullptr;
    count_ = 0;
}

void SList::AddTail(SNode* node) {
    // A null node is ignored and the count stays unchanged.
    if (!node) return;
    node->next_ = nullptr;
    // On an empty list the node becomes the first as well as the last.
    if (last_) last_->next_ = node; else first_ = node;
    last_ = node;
    ++count_;
}

void SList::AddHead(SNode* node) {
    if (!node) return;
    node->next_ = first_;
    first_ = node;
    if (!last_) last_ = node;
    ++count_;
}

SNode* SList::FindByName(const char* name) const {
    for (SNode* node = first_; node; node = node->Next()) {
        if (node->MatchesName(name)) return node;
    }
    return nullptr;
}

SNode* SList::FindByNameNoCase(const char* name) const {
    for (SNode* node = first_; node; node = node->Next()) {
        if (node->MatchesNameNoCase(name)) return node;
    }
    return nullptr;
}

bool SList::Remove(SNode* node) {
    SNode* previous = nullptr;
    for (SNode* current = first_; current; previous = current, current = current->next_) {
        if (current != node) continue;
        if (previous) previous->next_ = current->next_; else first_ = current->next_;
        // Removing the tail makes its predecessor the new tail, or null when the list empties.
        if (last_ == current) last_ = previous;
        --count_;
        delete current;
        return true;
    }
    return false;
}
