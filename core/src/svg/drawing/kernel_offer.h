#pragma once
// Inside svg/drawing only: what of confinement (svg/drawing/confinement.h) the
// kernel offers. The drawing program takes what there is; the program says
// once what there is not.

#include <string>
#include <vector>

namespace morvelant::core::svg::drawing {

struct KernelOffer {
    int landlock_abi = 0;  // 0: no Landlock
    bool seccomp = false;  // system-call filters

    static KernelOffer of_this_kernel();
};

// What the drawing processes are not kept from on a kernel that offers this, a
// sentence each; none when it offers all.
std::vector<std::string> left_out(const KernelOffer& offer);

}  // namespace morvelant::core::svg::drawing
