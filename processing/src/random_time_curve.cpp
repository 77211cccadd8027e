/*
 * Produces a random value that drifts over successive calls by interpolating between key points. A
 * cycle lasts period times length calls; next refills the points when a cycle ends or update has
 * cleared them, then blends the two around the current count. Public calls take the curve's mutex,
 * and next also takes the shared generator's lock after it, an order other code must keep.
 */
#include "vantelor/processing/random_time_curve.h"

#include "vantelor/processing/random_engine.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

namespace vantelor {

void RandomTimeCurveProtocol::update(float min, float max)
{
    update(min, max, 1, 24);
}

void RandomTimeCurveProtocol::update(float min, float max, int period, int length)
{
    update(min, max, period, length, false);
}

class RandomTimeCurveImpl {
public:
    RandomTimeCurveImpl(float min, float max, float start, int period, int length, bool jitter)
        : min_(min),
          max_(max),
          start_(start),
          period_(std::max(period, 1)),
          length_(std::max(length, 1)),
          jitter_(jitter)
    {}

    float get_min() const
    {
        std::lock_guard lock(mutex_);
        return min_;
    }

    float get_max() const
    {
        std::lock_guard lock(mutex_);
        return max_;
    }

    // Repeating the same values leaves the running cycle alone, so this can be called before each
    // next. Changing period or length must clear the points, because the stored count and segment
    // start index a vector sized for the old ones.
    void update(float min, float max, int period, int length, bool jitter)
    {
        // A period or length of 0 would leave no key point to interpolate towards.
        period = std::max(period, 1);
        length = std::max(length, 1);
        std::lock_guard lock(mutex_);
        // Written as negations so that a NaN bound counts as a change.
        const bool range_changed = !(min == min_) || !(max == max_) || jitter != jitter_;
        if (range_changed) {
            min_ = min;
            max_ = max;
        }
        jitter_ = jitter;
        const bool period_changed = period != period_;
        period_ = period;
        if (length != length_) {
            length_ = length;
            points_.clear();
        } else if (period_changed || range_changed) {
            points_.clear();
        }
    }

    float next()
    {
        std::lock_guard lock(mutex_);
        RandomDraws draws;
        // The first call, a finished cycle and cleared points all lead here; refill resets count_,
        // so the indices below start from 0 again.
        if (count_ >= cycle() || count_ == 0 || points_.empty())
            refill(draws);
        const float e = jitter_ ? draws.unit() : 1.0f;
        const float f = jitter_ ? draws.unit() : 1.0f;
        // Without jitter the step is the full period. With it, each call draws a new step that may
        // be 0: period 4 and e = 0.6 give 2.
        const int step = static_cast<int>(static_cast<float>(period_) * e);
        // Moves on after period_ calls. At most length_ - 1 moves happen in a cycle, each no
        // longer than period_, so segment_start_ + step stays inside the extra period that refill
        // allocates.
        if (count_ != 0 && count_ % period_ == 0)
            segment_start_ += step;
        const float a = points_[static_cast<std::size_t>(segment_start_)];
        const float b = points_[static_cast<std::size_t>(segment_start_ + step)];
        const float along = static_cast<float>(count_ - segment_start_);
        // With period 4, no jitter and count 5, the segment starts at 4, so w = 1 / 4 between
        // points 4 and 8. A step of 0 divides by period_ instead, and a equals b then.
        float w = f * along / static_cast<float>(step != 0 ? step : period_);
        // A jittered segment can be shorter than the steps taken in it: stay between its two key points.
        w = std::clamp(w, 0.0f, 1.0f);
        ++count_;
        return a + (b - a) * w;
    }

private:
    int cycle() const { return period_ * length_; }

    // Expects mutex_ to be held by the caller.
    void refill(RandomDraws& draws)
    {
        // One period beyond the cycle gives the last segment an end point: period 4 and length 3
        // make 16 slots, with points at 0, 4, 8 and 12.
        const int n = cycle() + period_;
        points_.assign(static_cast<std::size_t>(n), 0.0f);
        // Jittered steps can land on any slot, so each one is filled; otherwise slots between key
        // points stay 0 and are not read. A change of jitter therefore needs a refill. Index n - 1
        // is visited with jitter or period 1, and then the last point is start_ too.
        for (int i = 0; i < n; i += jitter_ ? 1 : period_)
            points_[static_cast<std::size_t>(i)] = (i == 0 || i == n - 1) ? start_ : draws.uniform(min_, max_);
        count_ = 0;
        segment_start_ = 0;
    }

    float min_;
    float max_;
    const float start_;
    int period_;
    int length_;
    int count_ = 0;
    int segment_start_ = 0;
    std::vector<float> points_;
    bool jitter_;
    mutable std::mutex mutex_;
};

RandomTimeCurve::RandomTimeCurve(float min, float max, float start, int period, int length, bool jitter)
    : impl_(std::make_shared<RandomTimeCurveImpl>(min, max, start, period, length, jitter))
{}

float RandomTimeCurve::get_min() const
{
    return impl_->get_min();
}

float RandomTimeCurve::get_max() const
{
    return impl_->get_max();
}

void RandomTimeCurve::update(float min, float max, int period, int length, bool jitter)
{
    impl_->update(min, max, period, length, jitter);
}

float RandomTimeCurve::next()
{
    return impl_->next();
}

}  // namespace vantelor
