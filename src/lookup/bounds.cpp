/*
 * Hands out one shared Bounds holding the defaults, built on first call.
 */
#include "lookup/bounds.h"

namespace tessaly {

const Bounds& fixedBounds() {
    static const Bounds bounds;
    return bounds;
}

}  // namespace tessaly
