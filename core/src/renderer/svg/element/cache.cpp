// The glyph set cache of one preparation pass. std::mutex does not remember a
// holder that failed, so the lock does: a holder unwound by an exception (a
// glyph set that ran out of memory half built) leaves the cache unusable rather
// than half filled.

#include <exception>

#include "renderer/svg/element/element.h"

namespace morvelant::core::renderer::svg::element {

GlyphSetCache::Lock::Lock(GlyphSetCache& cache)
    : cache_(&cache), lock_(cache.mutex_), exceptions_(std::uncaught_exceptions()) {}

GlyphSetCache::Lock::Lock(Lock&& other) noexcept
    : cache_(other.cache_), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}

GlyphSetCache::Lock::~Lock() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
        cache_->poisoned_ = true;
    }
}

Result<GlyphSetCache::Lock> GlyphSetCache::lock() {
    Lock lock(*this);
    if (poisoned_) {
        return Err{std::string("Glyph set cache is poisoned")};
    }
    return lock;
}

}  // namespace morvelant::core::renderer::svg::element
