/*
 * Generates one family of constexpr functions that build vector values from their components. One
 * macro per vector length writes a single function, and a further macro applies all four to a
 * component type. The list of types then expands into the functions, after which the macros are
 * undefined so that they do not reach the including source.
 */
#pragma once
// CUDA's make_* constructors of the vector types.

#include <vector_types.h>

// T is the component type and V the vector type, whose name is pasted into the function's: (float,
// float1) gives make_float1. Being inline, the function may be defined in many sources of one
// program.
#define CUDACPU_MAKE1(T, V)                                                                                            \
    inline constexpr V make_##V(T x)                                                                                   \
    {                                                                                                                  \
        return V{x};                                                                                                   \
    }
#define CUDACPU_MAKE2(T, V)                                                                                            \
    inline constexpr V make_##V(T x, T y)                                                                              \
    {                                                                                                                  \
        return V{x, y};                                                                                                \
    }
#define CUDACPU_MAKE3(T, V)                                                                                            \
    inline constexpr V make_##V(T x, T y, T z)                                                                         \
    {                                                                                                                  \
        return V{x, y, z};                                                                                             \
    }
// The braces fill the members in the order they are declared, so x, y, z, w here must follow the
// struct.
#define CUDACPU_MAKE4(T, V)                                                                                            \
    inline constexpr V make_##V(T x, T y, T z, T w)                                                                    \
    {                                                                                                                  \
        return V{x, y, z, w};                                                                                          \
    }
// P is the name without its length: (unsigned char, uchar) gives make_uchar1 to make_uchar4.
#define CUDACPU_MAKE_ALL(T, P)                                                                                         \
    CUDACPU_MAKE1(T, P##1) CUDACPU_MAKE2(T, P##2) CUDACPU_MAKE3(T, P##3) CUDACPU_MAKE4(T, P##4)

// The component is signed char, as in char1 to char4, because plain char is unsigned on some
// machines.
CUDACPU_MAKE_ALL(signed char, char)
CUDACPU_MAKE_ALL(unsigned char, uchar)
CUDACPU_MAKE_ALL(short, short)
CUDACPU_MAKE_ALL(unsigned short, ushort)
CUDACPU_MAKE_ALL(int, int)
CUDACPU_MAKE_ALL(unsigned int, uint)
CUDACPU_MAKE_ALL(float, float)

#undef CUDACPU_MAKE_ALL
#undef CUDACPU_MAKE1
#undef CUDACPU_MAKE2
#undef CUDACPU_MAKE3
#undef CUDACPU_MAKE4
