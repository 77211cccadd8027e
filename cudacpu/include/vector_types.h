/*
 * Lays out small structs of one to four components so that host code and kernels agree on every
 * byte. Macros write the types of two, three and four components, with an explicit alignment for
 * two and four, and are undefined afterwards. The launch size type converts to and from its
 * three-component counterpart, and assertions at the end check some of the layouts while
 * compiling.
 */
#pragma once
// CUDA's built-in vector types with CUDA's sizes and alignments, shared by host code and kernel sources.

#define CUDACPU_VECTOR2(T, name, align)                                                                                \
    struct alignas(align) name {                                                                                       \
        T x, y;                                                                                                        \
    }
// Three components keep the alignment of one: float3 takes 12 bytes at a multiple of 4, so an
// array of them has no gaps.
#define CUDACPU_VECTOR3(T, name)                                                                                       \
    struct name {                                                                                                      \
        T x, y, z;                                                                                                     \
    }
#define CUDACPU_VECTOR4(T, name, align)                                                                                \
    struct alignas(align) name {                                                                                       \
        T x, y, z, w;                                                                                                  \
    }

struct char1 {
    signed char x;
};
struct uchar1 {
    unsigned char x;
};
CUDACPU_VECTOR2(signed char, char2, 2);
CUDACPU_VECTOR2(unsigned char, uchar2, 2);
CUDACPU_VECTOR3(signed char, char3);
CUDACPU_VECTOR3(unsigned char, uchar3);
CUDACPU_VECTOR4(signed char, char4, 4);
CUDACPU_VECTOR4(unsigned char, uchar4, 4);

struct alignas(2) short1 {
    short x;
};
struct alignas(2) ushort1 {
    unsigned short x;
};
// The alignment is the size of the whole vector, here 2 * 2 = 4 bytes, where the members alone
// would ask for 2.
CUDACPU_VECTOR2(short, short2, 4);
CUDACPU_VECTOR2(unsigned short, ushort2, 4);
CUDACPU_VECTOR3(short, short3);
CUDACPU_VECTOR3(unsigned short, ushort3);
CUDACPU_VECTOR4(short, short4, 8);
CUDACPU_VECTOR4(unsigned short, ushort4, 8);

struct int1 {
    int x;
};
struct uint1 {
    unsigned int x;
};
CUDACPU_VECTOR2(int, int2, 8);
CUDACPU_VECTOR2(unsigned int, uint2, 8);
CUDACPU_VECTOR3(int, int3);
CUDACPU_VECTOR3(unsigned int, uint3);
CUDACPU_VECTOR4(int, int4, 16);
CUDACPU_VECTOR4(unsigned int, uint4, 16);

struct float1 {
    float x;
};
CUDACPU_VECTOR2(float, float2, 8);
CUDACPU_VECTOR3(float, float3);
CUDACPU_VECTOR4(float, float4, 16);

#undef CUDACPU_VECTOR2
#undef CUDACPU_VECTOR3
#undef CUDACPU_VECTOR4

// Missing dimensions are 1, not 0, so dim3(64) is 64 x 1 x 1 and the product of the three still
// counts the elements.
struct dim3 {
    unsigned int x, y, z;
    constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
    // Neither this constructor nor the operator below is explicit, so a uint3 and a dim3 can stand
    // in for each other in calls.
    constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
    constexpr operator uint3() const { return uint3{x, y, z}; }
};

// A changed size or alignment would shift the data shared with kernels; this stops the build
// instead.
static_assert(sizeof(float3) == 12 && sizeof(float4) == 16 && alignof(float4) == 16);
static_assert(sizeof(ushort4) == 8 && sizeof(uchar4) == 4 && sizeof(uint4) == 16);
