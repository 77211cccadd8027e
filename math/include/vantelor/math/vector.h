#pragma once
// Small float vectors built on Armadillo's fixed-size columns, with named component accessors.
// Each accessor is bound to an element of its own vector, also across copies.

#include <armadillo>

#include <cstddef>
#include <initializer_list>
#include <stdexcept>

namespace vantelor::math {

/// Bound view of one element of a vector: set, get and ref act on that element. The binding is kept
/// as the element's distance from the accessor, both inside the same vector object, so a copied or
/// assigned vector's accessors are bound to the new object's own elements.
class component_accessor {
public:
    explicit component_accessor(float& element) noexcept
        : offset_(reinterpret_cast<char*>(&element) - reinterpret_cast<char*>(this))
    {}

    void set(float value) noexcept { ref() = value; }
    float get() const noexcept { return ref(); }
    float& ref() const noexcept
    {
        return *reinterpret_cast<float*>(const_cast<char*>(reinterpret_cast<const char*>(this)) + offset_);
    }

private:
    std::ptrdiff_t offset_;
};

/// Mutable reference to the element behind an accessor (the way readers take components).
inline float& float2_component_ref(const component_accessor& accessor) noexcept
{
    return accessor.ref();
}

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

/// The column and its value semantics, shared by float2, float3 and float4.
template <std::size_t N>
struct float_vector {
    arma::fvec::fixed<N> column;

    float_vector(std::initializer_list<float> values) : column(impl::checked_column<N>(values)) {}

    float operator[](std::size_t i) const { return column[i]; }
    bool operator==(const float_vector& other) const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (column[i] != other.column[i])
                return false;
        return true;
    }
};

struct float2 : float_vector<2> {
    component_accessor x{column[0]};
    component_accessor y{column[1]};
    float2(std::initializer_list<float> values = {}) : float_vector(values) {}
};

struct float3 : float_vector<3> {
    component_accessor x{column[0]};
    component_accessor y{column[1]};
    component_accessor z{column[2]};
    float3(std::initializer_list<float> values = {}) : float_vector(values) {}
};

struct float4 : float_vector<4> {
    component_accessor x{column[0]};
    component_accessor y{column[1]};
    component_accessor z{column[2]};
    component_accessor w{column[3]};
    float4(std::initializer_list<float> values = {}) : float_vector(values) {}
};

}  // namespace vantelor::math
