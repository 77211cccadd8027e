#pragma once
// A random curve over time: key points drawn from the shared engine, `period` steps apart, interpolated
// linearly one step per `next`; after `period` x `length` steps a fresh set is drawn. The first key point
// of every cycle is `start`. In jitter mode every index holds a key point and each step's segment length
// and weight are random as well.

#include <memory>

namespace vantelor {

class RandomTimeCurveProtocol {
public:
    virtual float get_min() const = 0;
    virtual float get_max() const = 0;
    /// Period 1, length 24.
    virtual void update(float min, float max);
    /// Jitter off.
    virtual void update(float min, float max, int period, int length);
    /// New bounds, timing and mode; new key points are drawn at the next step when the bounds, the mode,
    /// the period or the length changed. Periods and lengths below 1 count as 1.
    virtual void update(float min, float max, int period, int length, bool jitter) = 0;
    /// The value of this step; advances by one step.
    virtual float next() = 0;
    virtual ~RandomTimeCurveProtocol() = default;
};

class RandomTimeCurveImpl;

class RandomTimeCurve : public RandomTimeCurveProtocol {
public:
    /// Values are drawn in [min, max); periods and lengths below 1 count as 1.
    RandomTimeCurve(float min, float max, float start, int period, int length, bool jitter);

    float get_min() const override;
    float get_max() const override;
    using RandomTimeCurveProtocol::update;
    void update(float min, float max, int period, int length, bool jitter) override;
    float next() override;

private:
    std::shared_ptr<RandomTimeCurveImpl> impl_;
};

}  // namespace vantelor
