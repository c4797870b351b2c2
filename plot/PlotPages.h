#pragma once

#include <cstddef>

namespace Tervane {

// Memory for the curves' blocks, carved from regions of 2 MiB that the system may back with a
// huge page each: a flood fills megabytes of points, and on a virtual machine every fresh small
// page costs microseconds at its first touch, where a huge page costs about that once. A region
// goes when the last of its pieces does (a piece's pages are not returned on their own: that
// would split the huge page, and each small page would be touched afresh). One size of piece
// for all; any thread.
class PlotPages {
public:
    struct Region;
    struct Piece {
        char *data = nullptr;
        Region *region = nullptr;
    };

    // The one every block takes from; `pieceBytes` is a whole number of pages.
    static PlotPages &blocks(size_t pieceBytes);

    // Throws std::bad_alloc when there is no memory.
    Piece take();
    void give(const Piece &piece);

private:
    explicit PlotPages(size_t pieceBytes);

    size_t m_pieceBytes;
    size_t m_perRegion;
    Region *m_current = nullptr;
};

} // namespace Tervane
