#pragma once
// Xlib and SDL's window-manager header, for the platform's own .cpp files only.
// Include it after the project's headers: Xlib defines macros (Status, Always)
// that clash with names of ours, and they are undefined here.

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#undef Status
#undef Always
