/*
 * Divides a face's bytes between its pictures and one grant for each drawing process, held by pid
 * in shares_. Both set_pictures and ask make room through free_for, which first trims other shares
 * and then drops idle ones. Each step lands in the Decision and in shares_ at once, so the caller
 * has to apply a Decision even when its answer is a refusal.
 */
#include "svg/drawing/allowance.h"

#include <algorithm>

namespace morvelant::core::svg::drawing {

std::uint64_t Allowance::granted() const {
    std::uint64_t sum = 0;
    for (const auto& [pid, share] : shares_) sum += share.grant;
    return sum;
}

std::uint64_t Allowance::left() const {
    const std::uint64_t taken = pictures_ + granted();
    // The pictures are recorded whatever their size, so the sum can pass the face's bytes; an
    // unsigned subtraction would then wrap to a huge remainder.
    return taken >= face_bytes_ ? 0 : face_bytes_ - taken;
}

bool Allowance::may_draw_pictures() const { return fits(0); }

std::uint64_t Allowance::first_grant(std::uint64_t cap) const { return std::min({FIRST, cap, left()}); }

void Allowance::open(pid_t pid, std::uint64_t cap, std::uint64_t grant) { shares_[pid] = Share{grant, cap, false}; }

void Allowance::close(pid_t pid) { shares_.erase(pid); }

void Allowance::set_idle(pid_t pid, bool idle) {
    if (const auto found = shares_.find(pid); found != shares_.end()) found->second.idle = idle;
}

bool Allowance::fits(std::uint64_t wanted) const { return pictures_ + granted() + wanted <= face_bytes_; }

void Allowance::free_for(std::uint64_t wanted, pid_t asker, const Use& use, Decision& decision) {
    if (fits(wanted)) return;
    for (auto& [pid, share] : shares_) {
        if (pid == asker) continue;
        const std::uint64_t keep = use(pid) + KEEP;
        if (share.grant > keep) {
            // Trimming comes before ending because it costs no process. One trimmed here and ended
            // below appears in both changes and ended.
            share.grant = keep;
            decision.changes.push_back({pid, keep});
        }
    }
    // The one let go longest ago is not known here: any idle one will do, the
    // largest first, as it frees the most.
    while (!fits(wanted)) {
        auto largest = shares_.end();
        for (auto it = shares_.begin(); it != shares_.end(); ++it) {
            if (it->first != asker && it->second.idle && (largest == shares_.end() || it->second.grant > largest->second.grant)) {
                largest = it;
            }
        }
        if (largest == shares_.end()) return;
        decision.ended.push_back(largest->first);
        shares_.erase(largest);
    }
}

Allowance::Decision Allowance::set_pictures(std::uint64_t bytes, const Use& use) {
    pictures_ = bytes;
    Decision decision;
    // Overdrawn: what is held and not used goes back at once.
    if (pictures_ + granted() > face_bytes_) free_for(0, 0, use, decision);
    return decision;
}

Allowance::Decision Allowance::ask(pid_t pid, std::uint64_t bytes, const Use& use) {
    Decision decision;
    const auto found = shares_.find(pid);
    if (found == shares_.end()) {
        decision.answer = AllowanceAnswer::Spent;
        return decision;
    }
    // Rounded up to whole steps: 40 MiB asks for 64 MiB, and 0 bytes still for 32 MiB.
    const std::uint64_t wanted = std::max(STEP, (bytes + STEP - 1) / STEP * STEP);
    Share& share = found->second;
    if (share.grant + bytes > share.cap) {
        decision.answer = AllowanceAnswer::OwnLimit;
        return decision;
    }
    // The last step may be a short one: with a 64 MiB grant and an 80 MiB cap, asking for 10 MiB
    // gives 16 MiB.
    const std::uint64_t step = std::min(wanted, share.cap - share.grant);
    free_for(step, pid, use, decision);
    if (!fits(step)) {
        decision.answer = AllowanceAnswer::Spent;
        return decision;
    }
    shares_[pid].grant += step;
    decision.changes.push_back({pid, shares_[pid].grant});
    return decision;
}

}  // namespace morvelant::core::svg::drawing
