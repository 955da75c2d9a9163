#include "package/ZipOnHandle.h"

#include <cstring>
#include <new>

#include "package/PackageFile.h"
#include "unzip.h"

namespace {

// minizip reads each header field a few bytes at a time; a buffer spares a
// system call for each of them.
const DWORD kBufferSize = 64 * 1024;

struct Stream {
    HANDLE file;
    ULONGLONG start;  // where the archive begins in the file
    ULONGLONG size;   // of the archive, from start to the end of the file
    ULONGLONG position;
    ULONGLONG bufferStart;
    DWORD buffered;
    bool failed;
    unsigned char buffer[kBufferSize];
};

struct Place {
    HANDLE file;
    ULONGLONG start;
};

voidpf ZCALLBACK Open(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    const Place& place = *static_cast<const Place*>(opaque);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(place.file, &size)) return nullptr;
    if (static_cast<ULONGLONG>(size.QuadPart) < place.start) return nullptr;
    Stream* stream = new (std::nothrow) Stream;
    if (!stream) return nullptr;
    stream->file = place.file;
    stream->start = place.start;
    stream->size = static_cast<ULONGLONG>(size.QuadPart) - place.start;
    stream->position = 0;
    stream->bufferStart = 0;
    stream->buffered = 0;
    stream->failed = false;
    return stream;
}

// Bytes from position on that lie in the buffer, refilled when none do.
uLong ReadSome(Stream& s, unsigned char* out, uLong size) {
    if (s.position < s.bufferStart || s.position >= s.bufferStart + s.buffered) {
        if (s.position >= s.size) return 0;
        ULONGLONG left = s.size - s.position;
        DWORD fill = left < kBufferSize ? static_cast<DWORD>(left) : kBufferSize;
        s.buffered = 0;
        if (!ReadPackageAt(s.file, s.start + s.position, s.buffer, fill)) {
            s.failed = true;
            return 0;
        }
        s.bufferStart = s.position;
        s.buffered = fill;
    }
    ULONGLONG offset = s.position - s.bufferStart;
    ULONGLONG available = s.buffered - offset;
    uLong take = available < size ? static_cast<uLong>(available) : size;
    std::memcpy(out, s.buffer + offset, take);
    s.position += take;
    return take;
}

uLong ZCALLBACK Read(voidpf, voidpf handle, void* buffer, uLong size) {
    Stream& s = *static_cast<Stream*>(handle);
    unsigned char* out = static_cast<unsigned char*>(buffer);
    uLong done = 0;
    while (done < size) {
        uLong got = ReadSome(s, out + done, size - done);
        if (got == 0) break;
        done += got;
    }
    return done;
}

uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK Tell(voidpf, voidpf handle) { return static_cast<Stream*>(handle)->position; }

long ZCALLBACK Seek(voidpf, voidpf handle, ZPOS64_T offset, int origin) {
    Stream& s = *static_cast<Stream*>(handle);
    ULONGLONG base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = s.position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = s.size; break;
    default: return -1;
    }
    s.position = base + offset;
    return 0;
}

// The handle is the caller's; only the stream goes.
int ZCALLBACK Close(voidpf, voidpf handle) {
    delete static_cast<Stream*>(handle);
    return 0;
}

int ZCALLBACK Error(voidpf, voidpf handle) { return static_cast<Stream*>(handle)->failed ? 1 : 0; }

}  // namespace

void* OpenZipOnHandle(HANDLE file, ULONGLONG start) {
    if (file == INVALID_HANDLE_VALUE || !file) return nullptr;
    // minizip hands this to every callback, but only Open reads it, before
    // unzOpen2_64 returns; the stream keeps its own copy.
    Place place = {file, start};
    zlib_filefunc64_def functions;
    functions.zopen64_file = Open;
    functions.zread_file = Read;
    functions.zwrite_file = Write;
    functions.ztell64_file = Tell;
    functions.zseek64_file = Seek;
    functions.zclose_file = Close;
    functions.zerror_file = Error;
    functions.opaque = &place;
    // minizip wants a name; the reads go through the handle.
    return unzOpen2_64("package", &functions);
}
