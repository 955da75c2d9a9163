#pragma once
#include <cstddef>
#include <cstdint>

#include "base/SString.h"

// A named value: the element of every list and, as SBuffer, a standalone byte
// buffer. A text value is stored with its terminating NUL; binary data
// (file contents, downloaded bodies) without one.
class SNode {
public:
    SNode();
    explicit SNode(const char* name);
    SNode(const char* name, const char* value);
    virtual ~SNode();
    SNode(const SNode&) = delete;
    SNode& operator=(const SNode&) = delete;

    const SString& Name() const { return name_; }
    void SetName(const char* name) { name_.Assign(name); }

    bool SetValue(const char* text);
    const char* GetValue() const;

    bool SetData(const void* bytes, size_t length);
    // Appends, growing the buffer geometrically so that repeated appends cost
    // linear time in total.
    bool AppendData(const void* bytes, size_t length);
    bool Reserve(size_t capacity);
    void ClearData();
    void GetData(size_t* length, const char** pointer) const;
    const char* Data() const { return data_; }
    size_t DataLength() const { return length_; }
    bool GetDataAsString(SString& out) const;
    bool SetDataFromString(const SString& text);
    bool GetBase64(SString& out) const;

    int32_t Tag() const { return tag_; }
    void SetTag(int32_t tag) { tag_ = tag; }

    bool MatchesName(const char* name) const;
    bool MatchesNameNoCase(const char* name) const;

    SNode* Next() const { return next_; }

private:
    friend class SList;

    SNode* next_ = nullptr;
    SString name_;
    int32_t tag_ = 0;
    char* data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
};

class SBuffer : public SNode {
public:
    using SNode::SNode;
};
