#pragma once

// Include in exactly one source file of each program that runs the web
// engine. Under AddressSanitizer, QtWebEngine frees some of its own objects
// through a base type of another size; the new-delete type check would stop
// the program inside that library, so it is off there. Every other check
// stays on.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
