/*
 * Translates an errno value into the HidReturn code for opening a device; 0 is success, and any
 * value not listed becomes the general error.
 */
#include "platform/HidDeviceBackend.h"

#include <cerrno>

namespace tavlora {

qint32 hidReturnFromErrno(int error)
{
    switch (error) {
    case 0:
        return HidReturn::success;
    case EBUSY:
        return HidReturn::exclusiveAccess;
    case EACCES:
    case EPERM:
        return HidReturn::notPermitted;
    case ENODEV:
    case ENOENT:
    case ENXIO:
        return HidReturn::noDevice;
    default:
        return HidReturn::error;
    }
}

} // namespace tavlora
