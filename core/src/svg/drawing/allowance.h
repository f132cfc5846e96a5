#pragma once
// Inside svg/drawing only: how the drawing service shares a face's memory out
// among its drawing processes. The program's pictures of the face take their
// part first; each drawing process gets a grant, which the system holds it to
// (its data limit), and asks for more when an allocation fails. The service
// takes back what processes hold and do not use, and ends idle ones, before it
// refuses. Pure arithmetic: the service reads the processes' use and applies
// the limits.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "svg/drawing/drawing_process.h"

namespace morvelant::core::svg::drawing {

class Allowance {
public:
    // A grant is made in steps of this much at least.
    static constexpr std::uint64_t STEP = std::uint64_t{32} << 20;
    // What a new drawing process may take before it first asks.
    static constexpr std::uint64_t FIRST = std::uint64_t{64} << 20;
    // What a process keeps past its use when its grant is taken back.
    static constexpr std::uint64_t KEEP = std::uint64_t{8} << 20;

    explicit Allowance(std::uint64_t face_bytes) : face_bytes_(face_bytes) {}

    // What a drawing process uses of its grant, as the system counts it.
    using Use = std::function<std::uint64_t(pid_t)>;

    struct Change {
        pid_t pid = 0;
        std::uint64_t grant = 0;  // its new grant
    };
    struct Decision {
        AllowanceAnswer answer = AllowanceAnswer::Granted;
        std::vector<Change> changes;  // grants to set, the asker's among them when granted
        std::vector<pid_t> ended;     // idle processes to end: their grants are free
    };

    // What a new drawing process that may take at most `cap` gets at first.
    std::uint64_t first_grant(std::uint64_t cap) const;
    // The new drawing process, with that grant.
    void open(pid_t pid, std::uint64_t cap, std::uint64_t grant);
    void close(pid_t pid);
    void set_idle(pid_t pid, bool idle);
    // The program's pictures of the face now take `bytes`.
    Decision set_pictures(std::uint64_t bytes, const Use& use);
    // `pid` needs `bytes` more than its grant.
    Decision ask(pid_t pid, std::uint64_t bytes, const Use& use);
    // Whether a picture may be drawn now: the pictures and the grants within the face's memory.
    bool may_draw_pictures() const;

    std::uint64_t granted() const;
    std::uint64_t pictures() const { return pictures_; }

private:
    struct Share {
        std::uint64_t grant = 0;
        std::uint64_t cap = 0;
        bool idle = false;
    };
    std::uint64_t left() const;
    bool fits(std::uint64_t wanted) const;
    // Takes back what the others hold past their use, then ends idle ones,
    // until `wanted` is left or nothing more can be had.
    void free_for(std::uint64_t wanted, pid_t asker, const Use& use, Decision& decision);

    std::uint64_t face_bytes_;
    std::uint64_t pictures_ = 0;
    std::map<pid_t, Share> shares_;
};

}  // namespace morvelant::core::svg::drawing
