#pragma once
// The program's face name and version, in one place for the C++ code and the Windows
// resource script; plain macros, as the resource compiler reads this file too.

#define ZEMBRANT_FACE_NAME "Zembrant"

#define ZEMBRANT_VERSION_MAJOR 2
#define ZEMBRANT_VERSION_MINOR 10
#define ZEMBRANT_VERSION_PATCH 0
#define ZEMBRANT_VERSION_BUILD 4

#define ZEMBRANT_STRINGIFY_(x) #x
#define ZEMBRANT_STRINGIFY(x) ZEMBRANT_STRINGIFY_(x)
// "2.10.0-4"
#define ZEMBRANT_VERSION_TEXT                                              \
    ZEMBRANT_STRINGIFY(ZEMBRANT_VERSION_MAJOR)                             \
    "." ZEMBRANT_STRINGIFY(ZEMBRANT_VERSION_MINOR) "." ZEMBRANT_STRINGIFY( \
        ZEMBRANT_VERSION_PATCH) "-" ZEMBRANT_STRINGIFY(ZEMBRANT_VERSION_BUILD)
// 2, 10, 0, 4: the four numbers of a Windows version resource.
#define ZEMBRANT_VERSION_NUMBERS \
    ZEMBRANT_VERSION_MAJOR, ZEMBRANT_VERSION_MINOR, ZEMBRANT_VERSION_PATCH, ZEMBRANT_VERSION_BUILD
