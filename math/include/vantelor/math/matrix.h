#pragma once
// Square float matrices on Armadillo's fixed-size matrices: column-major element storage inside the
// object, element (row r, column c) at c*N + r. Kernels receive them in that order.

#include <armadillo>

#include <cstddef>
#include <initializer_list>

namespace vantelor::math {

template <std::size_t N>
class float_matrix : public arma::fmat::fixed<N, N> {
public:
    using base = arma::fmat::fixed<N, N>;

    float_matrix() : base(arma::fill::zeros) {}
    /// Built from rows: {{row 0}, {row 1}, ...}.
    float_matrix(std::initializer_list<std::initializer_list<float>> rows) : base(rows) {}
    float_matrix(const base& m) : base(m) {}

    static float_matrix identity() { return float_matrix(base(arma::fill::eye)); }

    static constexpr std::size_t size = N;
    /// The N*N elements in storage (column-major) order.
    const float* data() const { return this->memptr(); }
    bool operator==(const float_matrix& other) const
    {
        for (std::size_t i = 0; i < N * N; ++i)
            if (this->mem[i] != other.mem[i])
                return false;
        return true;
    }
};

using float2x2 = float_matrix<2>;
using float3x3 = float_matrix<3>;
using float4x4 = float_matrix<4>;

}  // namespace vantelor::math
