// zembrant-draw: the program's drawing service, which the program starts
// itself (svg/drawing/raster.h) and talks to over the socket it hands down as
// descriptor 3: zembrant-draw --serve PROGRAM_PID.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "svg/drawing/drawing_process.h"

int main(int argc, char** argv) {
    using namespace morvelant::core::svg::drawing;
    if (argc == 3 && std::string_view(argv[1]) == "--serve") {
        // Gone with the program, even while busy (fonts that are slow to read).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != static_cast<pid_t>(std::strtol(argv[2], nullptr, 10))) {
            return 1;
        }
        return serve_drawing_service(SERVICE_CONTROL, &serve_requests);
    }
    std::fputs("zembrant-draw draws faces for the program, which starts it; it is not run by hand\n", stderr);
    return 2;
}
