#pragma once
// A smoothing factor, its complement and a smoothed value. The tempo listener keeps two of these;
// nothing reads them yet.

struct ValueSmoothing {
    explicit ValueSmoothing(double factor) : factor(factor), priorDataFactor(1 - factor) {}

    double smoothed = 0;
    double factor;
    double priorDataFactor;
};
