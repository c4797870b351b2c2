#include "plot/PlotPages.h"

#include <cstdint>
#include <mutex>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace Tervane {

namespace {

constexpr size_t RegionBytes = size_t(2) << 20;

// Blocks are made on the reading thread and go there or on the window thread.
std::mutex &pagesLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

struct PlotPages::Region {
    char *base = nullptr;
    size_t mapped = 0;
    // Pieces handed out so far, and those of them not given back.
    size_t given = 0;
    size_t live = 0;
};

PlotPages &PlotPages::blocks(size_t pieceBytes)
{
    // Never destroyed: a series that outlives the others at exit still gives its blocks back.
    static PlotPages *pages = new PlotPages(pieceBytes);
    return *pages;
}

PlotPages::PlotPages(size_t pieceBytes)
    : m_pieceBytes(pieceBytes), m_perRegion(pieceBytes < RegionBytes ? RegionBytes / pieceBytes : 1)
{
}

#ifdef __linux__

PlotPages::Piece PlotPages::take()
{
    const std::lock_guard lock(pagesLock());
    if (!m_current || m_current->given == m_perRegion) {
        // Mapped larger, then cut to a range that starts on a 2 MiB boundary: only such a
        // range can be a huge page.
        const size_t bytes = (m_perRegion * m_pieceBytes + RegionBytes - 1) & ~(RegionBytes - 1);
        const size_t span = bytes + RegionBytes;
        void *pages =
            ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = std::uintptr_t(pages);
        const std::uintptr_t aligned = (start + RegionBytes - 1) & ~std::uintptr_t(RegionBytes - 1);
        if (aligned > start)
            ::munmap(pages, aligned - start);
        if (start + span > aligned + bytes)
            ::munmap(reinterpret_cast<void *>(aligned + bytes), start + span - aligned - bytes);
#ifdef MADV_HUGEPAGE
        // Where the system gives none, small pages come as before.
        ::madvise(reinterpret_cast<void *>(aligned), bytes, MADV_HUGEPAGE);
#endif
        // The region before is done with here; it goes with its last piece.
        m_current = new Region{reinterpret_cast<char *>(aligned), bytes, 0, 0};
    }
    Region *region = m_current;
    const Piece piece{region->base + region->given * m_pieceBytes, region};
    ++region->given;
    ++region->live;
    return piece;
}

void PlotPages::give(const Piece &piece)
{
    const std::lock_guard lock(pagesLock());
    Region *region = piece.region;
    if (--region->live > 0)
        return;
    // The last piece of every block gone: nothing is held for the next blocks either.
    ::munmap(region->base, region->mapped);
    if (region == m_current)
        m_current = nullptr;
    delete region;
}

#else

PlotPages::Piece PlotPages::take()
{
    return {new char[m_pieceBytes], nullptr};
}

void PlotPages::give(const Piece &piece)
{
    delete[] piece.data;
}

#endif

} // namespace Tervane
