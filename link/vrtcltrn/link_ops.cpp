/*
 * Wraps the port layer's calls for hosts, adding modem work to open and close when the port's
 * record has a non-zero usage. Open first opens the port, then runs _vrtCL_fMDMWork with 1 under a
 * lease, and closes the port again if that fails. Close runs it with 2 while the port is still
 * open, then closes the port. The other calls pass straight through, and setting the phone number
 * stores a trimmed copy in the port record.
 */
#include "vrtcltrn/link_ops.h"

#include <cstring>

#include "paramtext/param_text.h"
#include "vrtclnk.h"
#include "vrtcltrn/codes.h"
#include "vrtcltrn/port_ops.h"

using namespace vrt::link;

extern "C" VRT_API int32_t _vrtCL_fOpen(int32_t port) {
    const int32_t opened = _vrtCL_fComOpen(port);
    if (opened < 0) return opened;
    int32_t status = 0;
    PortRecord* rec = _vrtCL_fGetAddr(port, &status);
    // With no record, or a usage of zero, the plain open result stands and no dial is made.
    if (!rec || rec->usage == 0) return opened;
    // Taken before the dial so that a close during it shows as a changed generation.
    const PortLease lease(port);
    const int32_t dialled = _vrtCL_fMDMWork(rec, 1);
    // Closed under the dial (and maybe opened again by someone else): never
    // reported open, and not this call's to close.
    if (!lease.valid()) return dialled < 0 ? dialled : kErrClosed;
    if (dialled < 0) {
        // A failed dial closes the port this call opened, then reports the dial's error.
        _vrtCL_fClose(port);
        return dialled;
    }
    return opened;
}

extern "C" VRT_API void _vrtCL_fClose(int32_t port) {
    if (_vrtCL_fComIsOpen(port) == 1) {
        int32_t status = 0;
        PortRecord* rec = _vrtCL_fGetAddr(port, &status);
        // The modem work runs before the device is released, never on a closed port.
        if (rec && rec->usage != 0) _vrtCL_fMDMWork(rec, 2);
    }
    _vrtCL_fComClose(port);
}

extern "C" VRT_API int32_t _vrtCL_fIsOpen(int32_t port) { return _vrtCL_fComIsOpen(port); }

extern "C" VRT_API int32_t _vrtCL_fClear(int32_t port) { return _vrtCL_fComClear(port); }

extern "C" VRT_API int32_t _vrtCL_fSetEvent(int32_t port, int32_t value) { return _vrtCL_fComSetEvent(port, value); }

extern "C" VRT_API int32_t _vrtCL_fWrite(int32_t port, const uint8_t* data, uint16_t len, uint16_t* written,
                                         int32_t noWait) {
    return _vrtCL_fComWrite(port, data, len, written, noWait);
}

extern "C" VRT_API int32_t _vrtCL_fRead(int32_t port, uint8_t* buf, uint16_t bufLen, uint16_t* outLen,
                                        int32_t waitMode) {
    return _vrtCL_fComRead(port, buf, bufLen, outLen, waitMode);
}

extern "C" VRT_API int32_t _vrtCL_fRequest(int32_t port, const uint8_t* req, uint16_t reqLen, uint8_t* ans,
                                           uint16_t ansLen, uint16_t* outLen) {
    return _vrtCL_fComRequest(port, req, reqLen, ans, ansLen, outLen);
}

extern "C" VRT_API int32_t _vrtCL_fSetPhone(int32_t port, const char* phone) {
    int32_t status = 0;
    PortRecord* rec = _vrtCL_fGetAddr(port, &status);
    if (!rec) return status;
    // A null or empty number clears the stored one and still returns the port number.
    if (!phone || !*phone) {
        std::memset(rec->phone, 0, sizeof rec->phone);
        return port;
    }
    // Counted before trimming, and never past the first character too many.
    const size_t length = strnlen(phone, kMaxPhoneLength + 1);
    // Too long a number is refused with kErrModemLine and leaves the stored number unchanged.
    if (length > kMaxPhoneLength) return kErrModemLine;
    char number[VRT_PHONE_SIZE] = {};
    std::memcpy(number, phone, length);
    StrTrim(number);
    // Cleared first, so a shorter number leaves no bytes of the old one behind.
    std::memset(rec->phone, 0, sizeof rec->phone);
    std::memcpy(rec->phone, number, std::strlen(number));
    return port;
}
