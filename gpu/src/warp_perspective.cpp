#include "vantelor/gpu/warp_perspective.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace vantelor {

void warp_perspective_matrix(const WarpOffsets& offsets, bool use_offsets, float matrix[9])
{
    WarpOffsets o{};
    if (use_offsets)
        o = offsets;
    const cv::Point2f source[4] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
    const cv::Point2f target[4] = {{o[0], 1.0f - o[1]}, {1.0f - o[2], 1.0f - o[3]}, {1.0f - o[4], o[5]}, {o[6], o[7]}};
    cv::Mat m = cv::getPerspectiveTransform(source, target, cv::DECOMP_LU);
    // A degenerate quadrangle leaves the solver without a solution (a zero or non-finite matrix): the
    // patch then stays undistorted.
    const double det = cv::determinant(m);
    if (!std::isfinite(det) || std::abs(det) < 1e-12)
        m = cv::Mat::eye(3, 3, CV_64F);
    cv::Mat column_major;
    m.convertTo(column_major, CV_32F);
    column_major = column_major.t();
    for (int i = 0; i < 9; ++i)
        matrix[i] = column_major.at<float>(i / 3, i % 3);
}

}  // namespace vantelor
