#pragma once
// Small float vectors built on Armadillo's fixed-size columns, with named component accessors.
// Each accessor is bound to an element of its own vector; copies rebind to their own elements,
// so these objects must never be copied bytewise.

#include <armadillo>

#include <cstddef>
#include <initializer_list>
#include <stdexcept>

namespace vantelor::math {

/// Bound view of one element of a vector: set, get and ref act on that element.
class component_accessor {
public:
    explicit component_accessor(float& element) noexcept : element_(&element) {}
    component_accessor(const component_accessor&) = delete;
    component_accessor& operator=(const component_accessor&) = delete;

    void set(float value) noexcept { *element_ = value; }
    float get() const noexcept { return *element_; }
    float& ref() const noexcept { return *element_; }

private:
    float* element_;
};

/// Mutable reference to the element behind an accessor (the way readers take components).
inline float& float2_component_ref(const component_accessor& accessor) noexcept { return accessor.ref(); }

namespace impl {

template <std::size_t N>
arma::fvec::fixed<N> checked_column(std::initializer_list<float> values)
{
    // Armadillo checks this only in debug builds; the rule holds in every build.
    if (values.size() > N)
        throw std::logic_error("Col::fixed: initialiser list is too long");
    arma::fvec::fixed<N> column(arma::fill::zeros);
    std::size_t i = 0;
    for (float v : values)
        column[i++] = v;
    return column;
}

}  // namespace impl

struct float2 {
    arma::fvec::fixed<2> column;
    component_accessor x{column[0]};
    component_accessor y{column[1]};

    float2(std::initializer_list<float> values = {}) : column(impl::checked_column<2>(values)) {}
    float2(const float2& other) : column(other.column) {}
    float2& operator=(const float2& other) { column = other.column; return *this; }

    float operator[](std::size_t i) const { return column[i]; }
    bool operator==(const float2& other) const { return column[0] == other.column[0] && column[1] == other.column[1]; }
};

struct float3 {
    arma::fvec::fixed<3> column;
    component_accessor x{column[0]};
    component_accessor y{column[1]};
    component_accessor z{column[2]};

    float3(std::initializer_list<float> values = {}) : column(impl::checked_column<3>(values)) {}
    float3(const float3& other) : column(other.column) {}
    float3& operator=(const float3& other) { column = other.column; return *this; }

    float operator[](std::size_t i) const { return column[i]; }
    bool operator==(const float3& other) const
    {
        return column[0] == other.column[0] && column[1] == other.column[1] && column[2] == other.column[2];
    }
};

struct float4 {
    arma::fvec::fixed<4> column;
    component_accessor x{column[0]};
    component_accessor y{column[1]};
    component_accessor z{column[2]};
    component_accessor w{column[3]};

    float4(std::initializer_list<float> values = {}) : column(impl::checked_column<4>(values)) {}
    float4(const float4& other) : column(other.column) {}
    float4& operator=(const float4& other) { column = other.column; return *this; }

    float operator[](std::size_t i) const { return column[i]; }
    bool operator==(const float4& other) const
    {
        return column[0] == other.column[0] && column[1] == other.column[1] && column[2] == other.column[2] &&
               column[3] == other.column[3];
    }
};

}  // namespace vantelor::math
