#include "net/MachineHash.h"

#include <windows.h>
#include <iphlpapi.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "base/SFile.h"
#include "runtime/Paths.h"

SString MachineHash() { return MachineHash(GetDataFolder().Text(), GetMacAddresses); }

SString MachineHash(const char* folder, SString (*macAddresses)()) {
    SFile file((SString(folder) + "Hash.txt").Text());
    SString text("");
    if (file.Load()) file.GetDataAsString(text);
    // The text goes into a request header: a line break in the file would
    // add header lines of its own. Only the first line counts.
    const char* lineEnd = std::strpbrk(text.Text(), "\r\n");
    if (lineEnd) text.Assign(text.Text(), static_cast<size_t>(lineEnd - text.Text()));
    // A failed write is not an error: the value is still sent, and the next
    // run makes it again.
    auto store = [&file](const SString& value) {
        file.SetDataFromString(value);
        file.Save(false);
    };
    if (text.Length() < 3) {
        text = macAddresses();
        if (text.Length() >= 3) store(text);
    }
    if (text.Length() < 3) {
        text = "";
        text.AppendFormat("%x%x%x", static_cast<unsigned>(GetCurrentThreadId()),
                          static_cast<unsigned>(std::time(nullptr)),
                          static_cast<unsigned>(std::rand()));
        store(text);
    }
    return text;
}

SString GetMacAddresses() {
    ULONG size = 0;
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return "";
    std::unique_ptr<unsigned char[]> list(new (std::nothrow) unsigned char[size]);
    if (!list) return "";
    auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(list.get());
    SString addresses("");
    if (GetAdaptersInfo(adapters, &size) == NO_ERROR) {
        for (IP_ADAPTER_INFO* adapter = adapters; adapter; adapter = adapter->Next) {
            const BYTE* a = adapter->Address;
            addresses.AppendFormat("%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
        }
    }
    return addresses;
}
