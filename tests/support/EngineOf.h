// White-box access from a public handle to the engine behind it, for tests that check the
// engine's fields (sizes, calibration, matrices, handle count) after driving the handle.
#ifndef VANTORIX_TESTS_ENGINEOF_H
#define VANTORIX_TESTS_ENGINEOF_H

#include <type_traits>

#include "DualVantorixNew.h"
#include "Vantorix.h"

// The handle's only data member is its engine pointer. A standard-layout class is
// pointer-interconvertible with its first non-static data member, so the handle's address is
// the address of that pointer and reading it through the cast below is well defined; the
// assertions make the build fail instead should the handle ever gain a base or another field.
static_assert(std::is_standard_layout_v<Vantorix>);
static_assert(sizeof(Vantorix) == sizeof(DualVantorixNew*));

inline DualVantorixNew* engineOf(const Vantorix& handle) {
    return *reinterpret_cast<DualVantorixNew* const*>(&handle);
}

#endif
